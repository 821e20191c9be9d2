// ftdi_chip.cpp - the chip's answers to control and bulk transfers.
//
// FTDI vendor requests (bmRequestType 0x40 host to device, 0xC0 device to host) as libftdi1 sends
// them; wIndex names the port (1 on a single-port chip) where it is not part of the value:
//   bRequest  request          wValue                                        data to host
//   0x00      reset            0 reset (both buffers emptied), 1 empty the    -
//                              transmit buffer, 2 empty the receive buffer
//   0x01      modem control    line bits | mask bits << 8 (DTR 1, RTS 2)     -
//   0x02      flow control     XON/XOFF characters; wIndex high byte: mode   -
//   0x03      baud rate        divisor low 16 bits; wIndex: its top bit       -
//   0x04      line properties  bits | parity << 8 | stop << 11 | break << 14 -
//   0x05      modem status     -                                             the 2 status bytes
//   0x09      latency timer    milliseconds                                  -
//   0x0A      latency timer    -                                             1 byte
// Standard requests reach the chip only as GET_DESCRIPTOR (0x80, 0x06; wValue: type << 8 | index).
#include "ftdi_chip.h"

#include <algorithm>

#include "baud_divisor.h"
#include "frame_decoder.h"

namespace varnel::ftdi_usb {
namespace {

// Masking bits 5 and 6 of bmRequestType gives the request type, so 0x40 and 0xC0 both come out as
// 0x40 and go to the vendor handlers in either direction, while GET_DESCRIPTOR's 0x80 comes out as
// 0 and goes to StandardRequest.
constexpr std::uint8_t kTypeMask = 0x60;
constexpr std::uint8_t kVendorType = 0x40;
constexpr std::uint8_t kGetDescriptor = 0x06;
constexpr std::uint8_t kDescriptorDevice = 1;
constexpr std::uint8_t kDescriptorConfiguration = 2;
constexpr std::uint8_t kDescriptorString = 3;

// Every bulk IN packet opens with these two bytes, which leaves 64 - 2 = 62 data bytes for a full
// packet.
constexpr std::uint8_t kStatusBytes[] = {0x31, 0x60};
constexpr std::size_t kStatusSize = sizeof kStatusBytes;
constexpr std::size_t kPacketData = kMaxPacketSize - kStatusSize;

// The wValue of the reset request: 0 empties both buffers, 1 only the bytes waiting for the
// instrument, 2 only the answers waiting for the host.
constexpr std::uint16_t kResetBoth = 0;
constexpr std::uint16_t kEmptyTransmit = 1;
constexpr std::uint16_t kEmptyReceive = 2;

// Only what fits the host's buffer goes back, as on the bus.
ControlReply Reply(std::vector<std::uint8_t> data, std::uint16_t length) {
  // An empty vector means the chip has no such thing, for example string descriptor 4, and that
  // stalls; otherwise a host asking 8 bytes of the 18-byte device descriptor gets the first 8.
  if (data.empty()) return {.stalled = true, .data = {}};
  data.resize(std::min<std::size_t>(data.size(), length));
  return {.stalled = false, .data = std::move(data)};
}

}  // namespace

FtdiChip::FtdiChip(ChipIdentity identity, sim::SimSettings instrument)
    : identity_(std::move(identity)), instrumentSettings_(std::move(instrument)) {
  // The instrument is connected here and again on every PowerOn, each time with the same stored
  // settings.
  instrument_.Connect(instrumentSettings_);
}

void FtdiChip::PowerOn() {
  std::lock_guard lock(mutex_);
  instrument_.Connect(instrumentSettings_);
  // Settings and buffers go back to power-on state, but faults and the records of requests and
  // transfers stay; resetting lastTransfer_ restarts the latency timer.
  settings_ = ChipSettings{};
  pendingOut_.clear();
  received_.clear();
  lastTransfer_ = Clock::now();
}

ControlReply FtdiChip::Control(const SetupPacket &setup) {
  std::lock_guard lock(mutex_);
  const bool vendor = (setup.requestType & kTypeMask) == kVendorType;
  // Vendor requests are recorded before the stall check, so stalled ones stay on record; standard
  // requests are never recorded.
  if (vendor) vendorRequests_.push_back(setup);
  if (Stalls(setup)) return {.stalled = true, .data = {}};
  return vendor ? VendorRequestLocked(setup) : StandardRequest(setup);
}

ControlReply FtdiChip::VendorRequestLocked(const SetupPacket &setup) {
  using Handler = ControlReply (FtdiChip::*)(const SetupPacket &);
  static constexpr std::pair<std::uint8_t, Handler> kHandlers[] = {
      {0x00, &FtdiChip::Reset},
      {0x01, &FtdiChip::SetModemLines},
      {0x02, &FtdiChip::SetFlowControl},
      {0x03, &FtdiChip::SetBaudRate},
      {0x04, &FtdiChip::SetLineProperties},
      {0x05, &FtdiChip::PollModemStatus},
      {0x09, &FtdiChip::SetLatencyTimer},
      {0x0A, &FtdiChip::GetLatencyTimer},
  };
  // A bRequest not in the table, such as 0x06 sent as a vendor request, falls through and stalls.
  for (const auto &[request, handler] : kHandlers) {
    if (request == setup.request) return (this->*handler)(setup);
  }
  return {.stalled = true, .data = {}};
}

ControlReply FtdiChip::Reset(const SetupPacket &setup) {
  // Any other wValue empties nothing, yet the request still succeeds.
  if (setup.value == kResetBoth || setup.value == kEmptyTransmit) pendingOut_.clear();
  if (setup.value == kResetBoth || setup.value == kEmptyReceive) received_.clear();
  return {};
}

ControlReply FtdiChip::SetModemLines(const SetupPacket &setup) {
  // Only the lines whose mask bit is set take the new level: wValue 0x0201 has mask 2, so it drops
  // RTS (bit 1 of the low byte is 0) and leaves DTR as it was.
  const std::uint8_t mask = setup.value >> 8;
  settings_.modemLines = (settings_.modemLines & ~mask) | (setup.value & mask);
  return {};
}

ControlReply FtdiChip::SetFlowControl(const SetupPacket &setup) {
  // Only the mode in wIndex's high byte is kept; the XON/XOFF characters in wValue are not stored.
  settings_.flowControl = setup.index >> 8;
  return {};
}

ControlReply FtdiChip::SetBaudRate(const SetupPacket &setup) {
  // The divisor is spread over wValue and wIndex as the table above shows; the open sequence's
  // wValue 0x0078 reads back here as 25000 Bd.
  settings_.baudRate = BaudRateOfDivisor(setup.value, setup.index);
  return {};
}

ControlReply FtdiChip::SetLineProperties(const SetupPacket &setup) {
  settings_.lineProperties = setup.value;
  return {};
}

ControlReply FtdiChip::PollModemStatus(const SetupPacket &setup) {
  return Reply({std::begin(kStatusBytes), std::end(kStatusBytes)}, setup.length);
}

ControlReply FtdiChip::SetLatencyTimer(const SetupPacket &setup) {
  // Only the low byte of wValue is kept.
  settings_.latencyMs = static_cast<std::uint8_t>(setup.value);
  return {};
}

ControlReply FtdiChip::GetLatencyTimer(const SetupPacket &setup) {
  return Reply({settings_.latencyMs}, setup.length);
}

ControlReply FtdiChip::StandardRequest(const SetupPacket &setup) const {
  if (setup.request != kGetDescriptor) return {.stalled = true, .data = {}};
  // wValue carries the descriptor type in its high byte and the index in its low byte.
  const std::uint8_t index = setup.value & 0xFF;
  switch (setup.value >> 8) {
    case kDescriptorDevice:
      return Reply(DeviceDescriptor(), setup.length);
    case kDescriptorConfiguration:
      return Reply(ConfigurationDescriptor(), setup.length);
    case kDescriptorString:
      return Reply(StringDescriptor(index, identity_), setup.length);
    default:
      return {.stalled = true, .data = {}};
  }
}

bool FtdiChip::Stalls(const SetupPacket &setup) const {
  // Both bmRequestType and bRequest must match, so a fault on (0x40, 0x00) stalls the reset but
  // not a request with the same bRequest in the other direction.
  return std::ranges::find(faults_.stalledRequests, std::pair{setup.requestType, setup.request}) !=
         faults_.stalledRequests.end();
}

TransferOutcome FtdiChip::BulkOut(std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // A silent OUT returns before anything is stored, so its bytes reach neither pendingOut_ nor
  // OutTransfers().
  if (faults_.silentBulkOut) return TransferOutcome::Pending;
  std::vector<std::uint8_t> stream = pendingOut_;
  stream.insert(stream.end(), bytes.begin(), bytes.end());
  // With pendingOut_ {A} and bytes {B, END, C}, the last END is the third byte of the stream, so A
  // B END goes to the instrument and C waits; with no END, frameBytes is 0 and the whole stream
  // waits.
  const auto lastEnd = std::find(stream.rbegin(), stream.rend(), sim::kEnd);
  const auto frameBytes = static_cast<std::size_t>(stream.rend() - lastEnd);
  if (frameBytes > 0 && !instrument_.Write(std::span(stream).first(frameBytes))) {
    // A failed write leaves pendingOut_ and the transfer record untouched, so the lost transfer is
    // not counted.
    return TransferOutcome::DeviceGone;
  }
  pendingOut_.assign(stream.begin() + static_cast<std::ptrdiff_t>(frameBytes), stream.end());
  outTransfers_.emplace_back(bytes.begin(), bytes.end());
  std::uint8_t answer[sim::kAnswerSize];
  // Collects every answer the instrument has ready; the loop stops when Read returns 0.
  while (const std::size_t count = instrument_.Read(answer)) {
    received_.insert(received_.end(), answer, answer + count);
  }
  return TransferOutcome::Done;
}

TransferOutcome FtdiChip::BulkIn(std::size_t capacity, Clock::time_point now,
                                 std::vector<std::uint8_t> &transfer) {
  std::lock_guard lock(mutex_);
  // Pending leaves the transfer with the host, which offers it again later.
  if (faults_.silentBulkIn || !DueLocked(now)) return TransferOutcome::Pending;
  const bool statusOnly = faults_.statusOnlyTransfersFirst > 0;
  // One status-only transfer is used up for each transfer completed here.
  if (statusOnly) --faults_.statusOnlyTransfersFirst;
  transfer.clear();
  // With capacity 512 and 100 bytes waiting: a 64-byte packet with 62 data bytes, then a 40-byte
  // packet with 38, which ends the transfer at 104 bytes; with nothing waiting a single 2-byte
  // packet goes; below 2 bytes of capacity the transfer completes empty.
  while (transfer.size() + kStatusSize <= capacity) {
    const std::size_t room = capacity - transfer.size() - kStatusSize;
    const std::size_t dataBytes =
        statusOnly ? 0 : std::min({room, kPacketData, faults_.maxDataPerPacket, received_.size()});
    AppendPacketLocked(transfer, dataBytes);
    if (kStatusSize + dataBytes < kMaxPacketSize) break;
  }
  // Each completed IN transfer restarts the latency timer.
  lastTransfer_ = now;
  ++inTransfers_;
  return TransferOutcome::Done;
}

bool FtdiChip::DueLocked(Clock::time_point now) const {
  // With latency 2 ms and 4 bytes waiting, a transfer offered 1 ms after the last one stays
  // Pending and one offered 2 ms after goes out; 62 waiting bytes send at once.
  return received_.size() >= kPacketData ||
         now - lastTransfer_ >= std::chrono::milliseconds(settings_.latencyMs);
}

void FtdiChip::AppendPacketLocked(std::vector<std::uint8_t> &transfer, std::size_t dataBytes) {
  transfer.insert(transfer.end(), std::begin(kStatusBytes), std::end(kStatusBytes));
  const auto last = received_.begin() + static_cast<std::ptrdiff_t>(dataBytes);
  transfer.insert(transfer.end(), received_.begin(), last);
  // dataSent_ records only data, never the status bytes.
  dataSent_.insert(dataSent_.end(), received_.begin(), last);
  received_.erase(received_.begin(), last);
}

void FtdiChip::SetFaults(ChipFaults faults) {
  std::lock_guard lock(mutex_);
  // Replacing the faults also replaces any remaining count of status-only transfers.
  faults_ = std::move(faults);
}

std::vector<SetupPacket> FtdiChip::VendorRequests() const {
  std::lock_guard lock(mutex_);
  // Each getter returns a copy taken under the lock, so the test thread gets a consistent snapshot
  // while the USB thread goes on.
  return vendorRequests_;
}

std::vector<std::vector<std::uint8_t>> FtdiChip::OutTransfers() const {
  std::lock_guard lock(mutex_);
  return outTransfers_;
}

std::vector<std::uint8_t> FtdiChip::DataSent() const {
  std::lock_guard lock(mutex_);
  return dataSent_;
}

std::size_t FtdiChip::InTransfers() const {
  std::lock_guard lock(mutex_);
  return inTransfers_;
}

ChipSettings FtdiChip::Settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

InstrumentState FtdiChip::Instrument() const {
  std::lock_guard lock(mutex_);
  // All four counts are read under one lock, so they describe the instrument at the same moment.
  return {.frequencyCount = instrument_.frequencyCount(),
          .attenuatorCode = instrument_.attenuatorCode(),
          .framesTaken = instrument_.framesTaken(),
          .malformedFrames = instrument_.malformedFrames()};
}

}  // namespace varnel::ftdi_usb
