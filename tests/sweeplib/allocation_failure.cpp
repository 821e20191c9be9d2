/*
 * Replaces the program's global operator new and delete with malloc and free, and adds a countdown
 * that an AllocationFailure arms for as long as it is alive. Its constructor sets the count and
 * arms it. Allocate then uses up the count and refuses every allocation after it until the
 * destructor disarms it. Triggered reports whether any refusal happened.
 */
#include "allocation_failure.h"

#include <cstdlib>
#include <new>

namespace {

bool armed = false;
bool triggered = false;
// The number of successful allocations still allowed before refusals begin: with 2, the third
// allocation throws.
std::size_t remaining = 0;

void *Allocate(std::size_t size) {
  if (armed) {
    // Zero is never decremented, so every later call throws too.
    if (remaining == 0) {
      triggered = true;
      throw std::bad_alloc();
    }
    --remaining;
  }
  // malloc(0) may return null, which would look like a failure; asking for one byte keeps a
  // zero-size new succeeding.
  if (void *memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}

void *AllocateNoThrow(std::size_t size) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

// Every replaceable form that pairs with free(), so allocation and release always match.
void *operator new(std::size_t size) { return Allocate(size); }
void *operator new[](std::size_t size) { return Allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return AllocateNoThrow(size);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return AllocateNoThrow(size);
}
void operator delete(void *memory) noexcept { std::free(memory); }
void operator delete[](void *memory) noexcept { std::free(memory); }
void operator delete(void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void *memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void *memory, const std::nothrow_t &) noexcept { std::free(memory); }
void operator delete[](void *memory, const std::nothrow_t &) noexcept { std::free(memory); }

namespace sweeplib::test {

AllocationFailure::AllocationFailure(std::size_t allowed) {
  remaining = allowed;
  triggered = false;
  armed = true;
}

AllocationFailure::~AllocationFailure() { armed = false; }

bool AllocationFailure::Triggered() const { return triggered; }

}  // namespace sweeplib::test
