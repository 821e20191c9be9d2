// virtual_instrument.cpp - the instrument's reaction to each frame.
#include "virtual_instrument.h"

#include <algorithm>

namespace varnel::sim {

// Replaces the settings and clears the unplug flag, the answer queue and the frame and read
// counts. The unplug count is not reset, so it goes on counting across connections.
void VirtualInstrument::Connect(SimSettings settings) {
  settings_ = std::move(settings);
  log_.Open(settings_.logPath);
  answers_.clear();
  unplugged_ = false;
  framesTaken_ = 0;
  malformedFrames_ = 0;
  readsTaken_ = 0;
}

bool VirtualInstrument::Write(std::span<const std::uint8_t> bytes) {
  const FaultMode &fault = settings_.fault;
  // The check runs before the write's frames are taken, so one write is never cut short. With N=2,
  // a single write of three frames finds 0 taken and takes all three; the next write finds 3 >= 2,
  // unplugs and takes nothing.
  if (fault.kind == FaultKind::UnplugAfter && framesTaken_ >= fault.count) Unplug();
  if (unplugged_) return false;
  for (std::span<const std::uint8_t> frame : SplitFrames(bytes)) Take(frame);
  return true;
}

void VirtualInstrument::Unplug() {
  // Repeated calls keep the first unplug time, so a replug counts from the write that unplugged
  // it. They also add only one to the unplug count.
  if (unplugged_) return;
  unplugged_ = true;
  unpluggedAt_ = std::chrono::steady_clock::now();
  ++unplugs_;
}

bool VirtualInstrument::Present(std::chrono::steady_clock::time_point now) const {
  const std::optional<std::uint32_t> &replug = settings_.fault.replugAfterMs;
  if (!unplugged_ || !replug) return true;
  return now - unpluggedAt_ >= std::chrono::milliseconds(*replug);
}

std::size_t VirtualInstrument::Read(std::span<std::uint8_t> destination) {
  const std::size_t count = std::min(destination.size(), answers_.size());
  std::copy_n(answers_.begin(), count, destination.begin());
  // Only the bytes handed out are dropped. The rest stay queued in order for the next read.
  answers_.erase(answers_.begin(), answers_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

void VirtualInstrument::Take(std::span<const std::uint8_t> frame) {
  // Malformed frames are counted too, so they bring unplug-after nearer.
  ++framesTaken_;
  const DecodedFrame decoded = DecodeFrame(frame);
  log_.Append(frame, decoded);
  Execute(decoded);
}

void VirtualInstrument::Execute(const DecodedFrame &decoded) {
  switch (decoded.kind) {
    case CommandKind::SetFrequency:
      frequencyCount_ = decoded.value;
      break;
    case CommandKind::SetAttenuator:
      attenuatorCode_ = static_cast<std::uint8_t>(decoded.value);
      break;
    case CommandKind::ReadCalibration:
      QueueAnswer(decoded.value);
      break;
    case CommandKind::Malformed:
      ++malformedFrames_;
      break;
  }
}

// The decoder has checked that the address leaves room for a whole answer.
void VirtualInstrument::QueueAnswer(std::uint32_t address) {
  const FaultMode &fault = settings_.fault;
  std::size_t length = kAnswerSize;
  if (fault.kind == FaultKind::NoAnswer) length = 0;
  // readsTaken_ grows even when a read is not answered. With N=2, the first two reads are queued
  // whole and the third queues nothing.
  if (fault.kind == FaultKind::NoAnswerAfter && readsTaken_ >= fault.count) length = 0;
  // Queues the first K bytes of the answer at this address.
  if (fault.kind == FaultKind::ShortAnswer) length = fault.count;
  ++readsTaken_;
  const auto first = settings_.calibration.begin() + address;
  answers_.insert(answers_.end(), first, first + static_cast<std::ptrdiff_t>(length));
}

}  // namespace varnel::sim
