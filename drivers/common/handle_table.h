// handle_table.h - the handles a driver has given out, so that a NULL, closed or made-up handle
// is refused with FT_INVALID_HANDLE instead of being dereferenced.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "d2xx_api.h"

namespace varnel::drivers {

/// Holds one object per open handle; the handle is the object's address. Not locked: the
/// driver's own mutex guards it. The objects are shared so that a driver may let go of its lock
/// while a call is in one: a Remove meanwhile leaves it alive until that call is done with it.
template <class T>
class HandleTable {
 public:
  /// Keeps `item` until its handle is removed. \returns that handle.
  FT_HANDLE Add(std::shared_ptr<T> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
  }

  /// The object behind `handle`, or nullptr when the handle is not one of ours (any more).
  std::shared_ptr<T> Find(FT_HANDLE handle) const {
    auto it = Locate(handle);
    return it == items_.end() ? nullptr : *it;
  }

  /// Takes the object behind `handle` out of the table (it is destroyed with its last owner).
  /// \returns it, or nullptr when the handle is not one of ours.
  std::shared_ptr<T> Remove(FT_HANDLE handle) {
    auto it = Locate(handle);
    if (it == items_.end()) return nullptr;
    std::shared_ptr<T> item = std::move(*it);
    items_.erase(it);
    return item;
  }

  /// An open handle whose object `matches`, or nullptr when none is.
  template <class Match>
  FT_HANDLE AnyOpen(Match matches) const {
    auto it = std::find_if(items_.begin(), items_.end(),
                           [&](const std::shared_ptr<T> &item) { return matches(*item); });
    return it == items_.end() ? nullptr : it->get();
  }

 private:
  auto Locate(FT_HANDLE handle) const {
    return std::find_if(items_.begin(), items_.end(),
                        [handle](const std::shared_ptr<T> &item) { return item.get() == handle; });
  }

  std::vector<std::shared_ptr<T>> items_;
};

}  // namespace varnel::drivers
