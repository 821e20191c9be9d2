// Reading a sweep list from a stream of bytes, line by line, up to the end of the list. What it
// keeps is the entries: a line may be of any length, the part of a line after its amplitude field
// and every line after the end of the list cost no memory, and those lines are not read at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "sweep_list.h"

namespace sweeplib {

class SweepListReader {
 public:
  explicit SweepListReader(ByteSource source);

  /** Reads the list: the header line, then one entry per line up to the first line without a
   *  frequency field or the end of the bytes.
   *  \returns kNone with the entries and the header; kMissingSeparator with the line number;
   *  kUnknown when a read failed; kNoEntry.
   *  \throws std::bad_alloc when the entries do not fit in memory. */
  SweepListLoad Read();

 private:
  // What ended a field: a ';', the line's end (LF or CR LF), a NUL (the rest of the line is no
  // text), the end of the bytes, or the limit of what is kept of it (the rest not yet taken).
  enum class FieldEnd { kSeparator, kLineEnd, kNul, kEnd, kLimit };

  /** Takes the bytes of a field into `field` up to its end, which it takes too, or up to `limit`
   *  bytes in `field`. */
  FieldEnd TakeField(std::string &field, size_t limit);
  /** Skips the rest of the line, its line end included. */
  void SkipLine();
  /** Takes the header line, keeping at most kHeaderKept bytes of its text. */
  void TakeHeader(SweepListLoad &load);
  /** true at the end of the bytes (or after a failed read). */
  bool AtEnd();
  /** Takes the next block from the source once the last is used up. \returns false at the end. */
  bool Refill();
  /** true when the next byte is `byte`; it is then taken. */
  bool TakeIf(char byte);

  ByteSource source_;
  std::vector<char> block_;
  size_t next_ = 0;    // the next byte of the block to take
  size_t filled_ = 0;  // how much of the block the last read filled
  bool ended_ = false;
  bool readFailed_ = false;
};

}  // namespace sweeplib
