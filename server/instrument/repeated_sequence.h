// repeated_sequence.h - a sequence run a given number of passes (LIST:COUNt), each from its
// first tone, and then ended.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "exact_sequence.h"

namespace varnel::serve {

class RepeatedSequence : public sweeplib::ExactSequence {
 public:
  /// `once` (a sequence that ends, not one that loops) run `passes` times (at least one).
  RepeatedSequence(std::unique_ptr<sweeplib::ExactSequence> once, std::uint64_t passes);

  sweeplib::ExactTone Start() override;
  std::optional<sweeplib::ExactTone> Tick() override;

 private:
  std::unique_ptr<sweeplib::ExactSequence> once_;
  std::uint64_t passes_;
  std::uint64_t pass_ = 1;
};

}  // namespace varnel::serve
