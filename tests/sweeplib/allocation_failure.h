// Makes the global operator new of this test program fail on demand, to drive out-of-memory paths.
#pragma once

#include <cstddef>

namespace sweeplib::test {

/** While alive, the allocation after `allowed` further successful ones, and every one after it,
 *  throws std::bad_alloc. */
class AllocationFailure {
 public:
  explicit AllocationFailure(std::size_t allowed);
  AllocationFailure(const AllocationFailure &) = delete;
  AllocationFailure &operator=(const AllocationFailure &) = delete;
  ~AllocationFailure();

  /** True when some allocation was refused. */
  bool Triggered() const;
};

}  // namespace sweeplib::test
