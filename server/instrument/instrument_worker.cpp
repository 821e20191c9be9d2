#include "instrument_worker.h"

namespace varnel::serve {

InstrumentWorker::InstrumentWorker(std::function<void(Completion)> post)
    : post_(std::move(post)), thread_([this] { Loop(); }) {}

InstrumentWorker::~InstrumentWorker() { Stop(); }

void InstrumentWorker::Submit(Job job) {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void InstrumentWorker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void InstrumentWorker::Loop() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    if (Completion completion = job()) post_(std::move(completion));
  }
}

}  // namespace varnel::serve
