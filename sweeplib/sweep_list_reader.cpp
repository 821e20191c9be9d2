#include "sweep_list_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

namespace sweeplib {
namespace {

// The bytes taken from the source at a time: the most the reader holds besides the entries.
constexpr size_t kBlockSize = 64 * 1024;
// The bytes that end a field, CR among them, since a CR right before an LF belongs to the line end.
constexpr std::string_view kFieldStops(";\n\r\0", 4);
constexpr size_t kUnlimited = std::numeric_limits<size_t>::max();

}  // namespace

SweepListReader::SweepListReader(ByteSource source)
    : source_(std::move(source)), block_(kBlockSize) {}

bool SweepListReader::Refill() {
  if (next_ < filled_) return true;
  if (ended_) return false;
  const std::optional<size_t> count = source_(block_);
  next_ = 0;
  filled_ = count.value_or(0);
  readFailed_ = !count;
  ended_ = filled_ == 0;
  return !ended_;
}

bool SweepListReader::AtEnd() { return !Refill(); }

bool SweepListReader::TakeIf(char byte) {
  if (!Refill() || block_[next_] != byte) return false;
  ++next_;
  return true;
}

SweepListReader::FieldEnd SweepListReader::TakeField(std::string &field, size_t limit) {
  while (Refill()) {
    const std::string_view rest(block_.data() + next_, filled_ - next_);
    const size_t stop = rest.find_first_of(kFieldStops);
    const size_t room = limit - field.size();
    if (std::min(stop, rest.size()) >= room) {
      field.append(rest.substr(0, room));
      next_ += room;
      return FieldEnd::kLimit;
    }
    if (stop == std::string_view::npos) {
      field.append(rest);
      next_ = filled_;
      continue;
    }
    field.append(rest.substr(0, stop));
    next_ += stop + 1;
    switch (rest[stop]) {
      case ';':
        return FieldEnd::kSeparator;
      case '\n':
        return FieldEnd::kLineEnd;
      case '\0':
        return FieldEnd::kNul;
      default:  // '\r': part of the field unless the line ends right after it
        if (TakeIf('\n')) return FieldEnd::kLineEnd;
        field.push_back('\r');
    }
  }
  return FieldEnd::kEnd;
}

void SweepListReader::SkipLine() {
  while (Refill()) {
    const char *start = block_.data() + next_;
    const void *lineEnd = std::memchr(start, '\n', filled_ - next_);
    if (lineEnd != nullptr) {
      next_ += static_cast<size_t>(static_cast<const char *>(lineEnd) - start) + 1;
      return;
    }
    next_ = filled_;
  }
}

void SweepListReader::TakeHeader(SweepListLoad &load) {
  // The header is skipped whatever it holds; only the start of its text is kept.
  constexpr size_t kLimit = kHeaderKept + 1;
  FieldEnd end = TakeField(load.header, kLimit);
  while (end == FieldEnd::kSeparator) {
    load.header.push_back(';');
    end = load.header.size() < kLimit ? TakeField(load.header, kLimit) : FieldEnd::kLimit;
  }
  load.headerCut = load.header.size() > kHeaderKept;
  if (load.headerCut) load.header.resize(kHeaderKept);
  if (end == FieldEnd::kLimit || end == FieldEnd::kNul) SkipLine();
}

SweepListLoad SweepListReader::Read() {
  SweepListLoad load;
  TakeHeader(load);
  for (int64_t line = 2; !AtEnd(); ++line) {
    SweepEntry entry;
    const FieldEnd frequencyEnd = TakeField(entry.frequency, kUnlimited);
    // A line without a frequency field ends the list: nothing after it is read. A read that
    // failed partway through the field cut it short; the failure is what the user is told.
    if (entry.frequency.empty() || readFailed_) break;
    if (frequencyEnd != FieldEnd::kSeparator)
      return SweepListFailure(SweepListError::kMissingSeparator, line);
    const FieldEnd amplitudeEnd = TakeField(entry.amplitude, kUnlimited);
    if (amplitudeEnd == FieldEnd::kSeparator || amplitudeEnd == FieldEnd::kNul) SkipLine();
    load.entries.push_back(std::move(entry));
  }
  if (readFailed_) return SweepListFailure(SweepListError::kUnknown);
  if (load.entries.empty()) return SweepListFailure(SweepListError::kNoEntry);
  return load;
}

}  // namespace sweeplib
