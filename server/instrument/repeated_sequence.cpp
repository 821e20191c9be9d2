/*
 * Runs a sequence that ends for a set number of passes, restarting it at its first tone after each
 * pass.
 */
#include "repeated_sequence.h"

#include <utility>

namespace varnel::serve {

RepeatedSequence::RepeatedSequence(std::unique_ptr<sweeplib::ExactSequence> once,
                                   std::uint64_t passes)
    : once_(std::move(once)), passes_(passes) {}

sweeplib::ExactTone RepeatedSequence::Start() {
  pass_ = 1;
  return once_->Start();
}

std::optional<sweeplib::ExactTone> RepeatedSequence::Tick() {
  if (auto tone = once_->Tick()) return tone;
  // With passes 3, the end of the third pass gives nothing; with passes 0, one pass is run.
  if (pass_ >= passes_) return std::nullopt;
  ++pass_;
  return once_->Start();
}

}  // namespace varnel::serve
