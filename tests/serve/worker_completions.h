// worker_completions.h - the instrument worker's completions run on a test's own thread, as the
// server's event loop runs them, for tests of the device without the network.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "instrument_worker.h"

namespace varnel::serve {

/// What the worker hands back, run on the test's thread as the server's event loop runs it.
class Completions {
 public:
  void Post(InstrumentWorker::Completion completion) {
    {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(completion));
    }
    posted_.notify_one();
  }

  /// Runs completions as they come until `finished` holds. \returns false when none came for
  /// far longer than any tone takes (a command that never finished).
  bool RunUntil(const std::function<bool()> &finished) {
    while (!finished()) {
      std::unique_lock lock(mutex_);
      if (!posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !queue_.empty(); })) {
        return false;
      }
      InstrumentWorker::Completion next = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      next();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<InstrumentWorker::Completion> queue_;
};

}  // namespace varnel::serve
