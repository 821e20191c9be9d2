/*
 * Runs every instrument job on one thread, in submission order, and posts each job's completion
 * back to the owning thread. Submit and SubmitAfter fill a queue and a time-ordered map under one
 * mutex. Loop moves due delayed jobs into the queue and sleeps on the condition variable until
 * either has work. Stop sets stopping_, empties both queues and joins the thread.
 */
#include "instrument_worker.h"

#include <pthread.h>

#include "realtime_pacing.h"

namespace varnel::serve {

InstrumentWorker::InstrumentWorker(std::function<void(Completion)> post)
    : post_(std::move(post)), thread_([this] { Loop(); }) {
  pthread_setname_np(thread_.native_handle(), kThreadName);
}

InstrumentWorker::~InstrumentWorker() { Stop(); }

void InstrumentWorker::Submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void InstrumentWorker::SubmitAfter(std::chrono::steady_clock::duration delay, Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    later_.emplace(std::chrono::steady_clock::now() + delay, std::move(job));
  }
  wake_.notify_one();
}

void InstrumentWorker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
    later_.clear();
  }
  wake_.notify_one();
  // A second Stop, such as the destructor's after an explicit one, finds the thread already joined
  // and skips the join.
  if (thread_.joinable()) thread_.join();
}

std::string InstrumentWorker::RunInRealtime() { return PaceInRealtime(thread_.native_handle()); }

void InstrumentWorker::Loop() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      for (QueueDueJobs(); !stopping_ && jobs_.empty(); QueueDueJobs()) {
        if (later_.empty()) {
          wake_.wait(lock);
        } else {
          // A copy: the wait reads its deadline again after a wake, when Stop may have erased it.
          const std::chrono::steady_clock::time_point due = later_.begin()->first;
          wake_.wait_until(lock, due);
        }
      }
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The job runs outside the lock, so other threads can keep submitting; an empty completion
    // posts nothing.
    if (Completion completion = job()) post_(std::move(completion));
  }
}

void InstrumentWorker::QueueDueJobs() {
  const auto now = std::chrono::steady_clock::now();
  // Jobs with equal due times leave the multimap in insertion order.
  while (!later_.empty() && later_.begin()->first <= now) {
    jobs_.push_back(std::move(later_.begin()->second));
    later_.erase(later_.begin());
  }
}

}  // namespace varnel::serve
