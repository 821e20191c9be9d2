// virtual_instrument.h - the signal source as seen from its USB link: it takes frames, keeps the
// frequency and attenuator code last set, and answers calibration reads from its memory.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <span>

#include "frame_decoder.h"
#include "frame_log.h"
#include "sim_settings.h"

namespace varnel::sim {

class VirtualInstrument {
 public:
  /// Starts a new connection with `settings`: memory, faults and log replaced, queued answers
  /// dropped, frames counted from 0. Frequency and attenuator code are kept, as a real
  /// instrument keeps them across a reconnection.
  void Connect(SimSettings settings);

  /// Takes every frame of one driver write. \returns false, taking nothing, when the
  /// instrument is unplugged (unplug-after=N and N frames already taken: that write unplugs it).
  bool Write(std::span<const std::uint8_t> bytes);

  /// Moves up to destination.size() queued answer bytes. \returns how many were moved.
  std::size_t Read(std::span<std::uint8_t> destination);

  bool unplugged() const { return unplugged_; }
  /// Whether the instrument is on the bus at `now`, to be listed and opened. Unplugged with
  /// replug-after-ms=M it is away until M ms after the write that unplugged it; unplugged
  /// without it, it stays listed and an open plugs it back in at once.
  bool Present(std::chrono::steady_clock::time_point now) const;
  /// How many times it was unplugged: a handle opened before an unplug reaches nothing after it.
  std::uint64_t unplugs() const { return unplugs_; }
  std::uint32_t frequencyCount() const { return frequencyCount_; }
  std::uint8_t attenuatorCode() const { return attenuatorCode_; }
  std::uint64_t framesTaken() const { return framesTaken_; }
  std::uint64_t malformedFrames() const { return malformedFrames_; }

 private:
  void Take(std::span<const std::uint8_t> frame);
  void Unplug();
  void Execute(const DecodedFrame &decoded);
  void QueueAnswer(std::uint32_t address);

  SimSettings settings_;
  FrameLog log_;
  std::deque<std::uint8_t> answers_;
  bool unplugged_ = false;
  std::chrono::steady_clock::time_point unpluggedAt_;
  std::uint64_t unplugs_ = 0;
  std::uint32_t frequencyCount_ = 0;
  std::uint8_t attenuatorCode_ = 0;
  std::uint64_t framesTaken_ = 0;
  std::uint64_t malformedFrames_ = 0;
  std::uint64_t readsTaken_ = 0;
};

}  // namespace varnel::sim
