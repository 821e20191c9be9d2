// The instrument worker's jobs for later: one runs no sooner than its delay and after the jobs
// submitted meanwhile, several run in the order of their deadlines, and Stop drops those not yet
// due (even while the worker waits for one) without running them. Under real-time scheduling the
// worker's jobs run SCHED_FIFO, and neither the thread that owns it nor a thread a job starts do.
#include "instrument_worker.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "realtime_pacing.h"
#include "worker_completions.h"

namespace varnel::serve {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

/// A worker whose jobs note their names, in the order they ran, and post a completion each.
class Jobs {
 public:
  InstrumentWorker::Job Named(std::string name) {
    return [this, name] {
      {
        const std::lock_guard lock(mutex_);
        ran_.push_back(name);
      }
      return [] {};
    };
  }
  std::vector<std::string> ran() {
    const std::lock_guard lock(mutex_);
    return ran_;
  }

  Completions completions;
  InstrumentWorker worker{
      [this](InstrumentWorker::Completion c) { completions.Post(std::move(c)); }};

 private:
  std::mutex mutex_;
  std::vector<std::string> ran_;
};

TEST(InstrumentWorker, AJobForLaterRunsAfterItsDelayAndAfterTheJobsSubmittedMeanwhile) {
  Jobs jobs;
  const auto submitted = steady_clock::now();
  steady_clock::time_point laterRan;
  jobs.worker.SubmitAfter(milliseconds(300), [&] {
    laterRan = steady_clock::now();
    return jobs.Named("later")();
  });
  jobs.worker.SubmitAfter(milliseconds(100), jobs.Named("sooner"));
  jobs.worker.Submit(jobs.Named("now"));
  ASSERT_TRUE(jobs.completions.RunUntil([&] { return jobs.ran().size() == 3; }));
  EXPECT_EQ(jobs.ran(), (std::vector<std::string>{"now", "sooner", "later"}));
  EXPECT_GE(laterRan - submitted, milliseconds(300));
}

TEST(InstrumentWorker, StopDropsTheJobsNotYetDueWhileWaitingForThem) {
  Jobs jobs;
  jobs.worker.SubmitAfter(std::chrono::hours(1), jobs.Named("an hour on"));
  jobs.worker.Submit(jobs.Named("now"));
  ASSERT_TRUE(jobs.completions.RunUntil([&] { return jobs.ran().size() == 1; }));
  // Time for the worker to go back to its wait for the hour, which the stop then ends.
  std::this_thread::sleep_for(milliseconds(100));
  jobs.worker.Stop();
  jobs.worker.SubmitAfter(milliseconds(0), jobs.Named("after the stop"));
  EXPECT_EQ(jobs.ran(), std::vector<std::string>{"now"});
}

/// The policy (without SCHED_RESET_ON_FORK) and the real-time priority of the calling thread.
std::pair<int, int> ThisThreadScheduling() {
  sched_param priority{};
  sched_getparam(0, &priority);
  return {sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, priority.sched_priority};
}

TEST(InstrumentWorker, InRealtimeItsJobsRunFifoAndTheThreadsTheyStartDoNot) {
  Jobs jobs;
  const std::string refusal = jobs.worker.RunInRealtime();
  if (!refusal.empty() && geteuid() != 0) GTEST_SKIP() << refusal;
  ASSERT_EQ(refusal, "") << "root may take a real-time priority";
  std::pair<int, int> job, started;
  jobs.worker.Submit([&] {
    job = ThisThreadScheduling();
    std::thread([&] { started = ThisThreadScheduling(); }).join();
    return jobs.Named("measured")();
  });
  ASSERT_TRUE(jobs.completions.RunUntil([&] { return jobs.ran().size() == 1; }));
  EXPECT_EQ(job, std::make_pair(SCHED_FIFO, kWorkerRealtimePriority));
  EXPECT_EQ(started, std::make_pair(SCHED_OTHER, 0)) << "a thread a job starts is not real-time";
  EXPECT_EQ(ThisThreadScheduling(), std::make_pair(SCHED_OTHER, 0)) << "only the worker is";
}

}  // namespace
}  // namespace varnel::serve
