// instrument_worker.h - the one thread that talks to the instrument. Jobs run in the order they
// were submitted, one at a time; what a job hands back runs on the thread that owns the
// connections, so that the sessions and the device's state are only ever touched there. A job
// may also be submitted for later (a look for a lost instrument): the thread sleeps until it is
// due, never polling.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace varnel::serve {

class InstrumentWorker {
 public:
  using Completion = std::function<void()>;
  /// Runs on the worker thread; returns what is to run afterwards on the owning thread.
  using Job = std::function<Completion()>;

  /// `post` hands a completion over to the owning thread (a queued call in its event loop). The
  /// thread is named kThreadName (ps -L, top -H show it).
  explicit InstrumentWorker(std::function<void(Completion)> post);
  /// Stop().
  ~InstrumentWorker();
  InstrumentWorker(const InstrumentWorker &) = delete;
  InstrumentWorker &operator=(const InstrumentWorker &) = delete;

  void Submit(Job job);
  /// Submits `job` once `delay` has passed; jobs submitted meanwhile run before it.
  void SubmitAfter(std::chrono::steady_clock::duration delay, Job job);
  /// Hands `completion` to the owning thread now (a long job's progress).
  void Post(Completion completion) { post_(std::move(completion)); }
  /// Lets the job in hand finish (a tone is always set whole), drops the others unrun (those
  /// for later too) and joins the thread. Later submissions are dropped.
  void Stop();
  /// Puts the worker thread, and it alone, under real-time scheduling (realtime_pacing.h).
  /// \returns an empty string when it is; else the line to log on why not.
  std::string RunInRealtime();

  static constexpr const char *kThreadName = "varnel-worker";

 private:
  void Loop();
  /// Moves the jobs for later that are due now to the end of the queue; under mutex_.
  void QueueDueJobs();

  std::function<void(Completion)> post_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  std::multimap<std::chrono::steady_clock::time_point, Job> later_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace varnel::serve
