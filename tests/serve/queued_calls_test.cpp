// The hand-over of work from the instrument worker to the event loop's thread: calls run there,
// in the order posted, and see what the posting thread wrote before the post. Under
// ThreadSanitizer (the tsan preset) the last is checked for real: Qt's own locks are invisible
// to it, so a post that did not say what it publishes is reported as a race here.
#include "queued_calls.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <thread>
#include <vector>

namespace varnel::serve {
namespace {

class QueuedCallsTest : public testing::Test {
 protected:
  int argc = 1;
  char name[16] = "queued_calls";
  char *argv[2] = {name, nullptr};
  QCoreApplication application{argc, argv};
};

TEST_F(QueuedCallsTest, CallsRunOnTheLoopThreadInOrderAndSeeWhatThePosterWrote) {
  constexpr int kCalls = 500;
  QueuedCalls onThisThread;
  std::vector<int> written(kCalls);  // plain memory: the poster writes, the calls read
  std::vector<int> seen;
  std::vector<std::thread::id> ranOn;
  std::thread poster([&] {
    for (int i = 0; i < kCalls; ++i) {
      written[i] = 3 * i + 1;
      onThisThread.Post([&, i] {
        seen.push_back(written[i]);
        ranOn.push_back(std::this_thread::get_id());
        if (seen.size() == kCalls) application.quit();
      });
    }
  });
  application.exec();
  poster.join();
  ASSERT_EQ(seen.size(), std::size_t{kCalls});
  for (int i = 0; i < kCalls; ++i) EXPECT_EQ(seen[i], 3 * i + 1) << "call " << i;
  EXPECT_EQ(ranOn, std::vector<std::thread::id>(kCalls, std::this_thread::get_id()));
}

// One server's instruments each have a worker, all posting to the one event loop at once.
TEST_F(QueuedCallsTest, PostersAtOnceEachHaveEveryCallRunInTheirOrder) {
  constexpr int kPosters = 3;
  constexpr int kCalls = 300;
  QueuedCalls onThisThread;
  std::vector<std::vector<int>> seen(kPosters);
  int ran = 0;
  std::vector<std::thread> posters;
  for (int poster = 0; poster < kPosters; ++poster) {
    posters.emplace_back([&, poster] {
      for (int i = 0; i < kCalls; ++i) {
        onThisThread.Post([&, poster, i] {
          seen[poster].push_back(i);
          if (++ran == kPosters * kCalls) application.quit();
        });
      }
    });
  }
  application.exec();
  for (std::thread &poster : posters) poster.join();
  std::vector<int> inOrder(kCalls);
  for (int i = 0; i < kCalls; ++i) inOrder[i] = i;
  for (int poster = 0; poster < kPosters; ++poster) EXPECT_EQ(seen[poster], inOrder) << poster;
}

TEST_F(QueuedCallsTest, CallsStillQueuedWhenTheObjectGoesAreDroppedUnrun) {
  bool ran = false;
  {
    QueuedCalls onThisThread;
    std::thread([&] { onThisThread.Post([&] { ran = true; }); }).join();
  }
  QCoreApplication::processEvents();
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace varnel::serve
