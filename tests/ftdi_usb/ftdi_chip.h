// ftdi_chip.h - an FT232R-class USB serial chip with the virtual instrument on its serial side, as
// the host sees it: descriptors, FTDI vendor requests, bulk OUT bytes going to the instrument and
// the instrument's answers coming back in bulk IN packets.
//
// Bulk IN packet layout: every packet of at most 64 bytes starts with two modem-status bytes
//   byte 0: 0x01 | CTS 0x10 | DSR 0x20 | RI 0x40 | DCD 0x80      (0x31 here: CTS and DSR on)
//   byte 1: line status, THRE 0x20 | TEMT 0x40                     (0x60 here: transmitter empty)
// followed by up to 62 data bytes. A transfer ends with the first packet shorter than 64 bytes.
// The chip sends when it holds a full packet's worth of data or when its latency timer, restarted
// by every transfer, runs out; with nothing to send it then sends the two status bytes alone.
//
// Every call is safe from any thread: the USB side runs in umockdev's worker thread, the test
// reads what arrived and sets faults from its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "ft232r_descriptors.h"
#include "sim_settings.h"
#include "virtual_instrument.h"

namespace varnel::ftdi_usb {

using Clock = std::chrono::steady_clock;

/// The eight bytes that open every control transfer.
struct SetupPacket {
  std::uint8_t requestType = 0;
  std::uint8_t request = 0;
  std::uint16_t value = 0;
  std::uint16_t index = 0;
  std::uint16_t length = 0;
  bool operator==(const SetupPacket &) const = default;
};

/// The chip's answer to a control transfer: a stall, or the data stage (empty for OUT requests).
struct ControlReply {
  bool stalled = false;
  std::vector<std::uint8_t> data;
};

/// How a bulk transfer offered to the chip ends.
enum class TransferOutcome {
  Done,       // the chip took the bytes, or filled the buffer
  Pending,    // not now: the host keeps the transfer waiting
  DeviceGone  // the instrument was unplugged: the USB device is no longer there
};

/// What the host has set in the chip (power-on values as defaults).
struct ChipSettings {
  double baudRate = 9600;
  std::uint8_t latencyMs = 16;
  std::uint8_t flowControl = 0;      // 0 none, 1 RTS/CTS, 2 DTR/DSR, 4 XON/XOFF
  std::uint16_t lineProperties = 8;  // data bits | parity << 8 | stop bits << 11 | break << 14
  std::uint8_t modemLines = 0;       // DTR 1, RTS 2
};

/// Misbehaviour asked of the chip; all off by default.
struct ChipFaults {
  std::size_t maxDataPerPacket = 62;      // answers cut into packets of at most this many bytes
  unsigned statusOnlyTransfersFirst = 0;  // the next N IN transfers carry status bytes only
  bool silentBulkIn = false;              // IN transfers never end (the host's timeout ends them)
  bool silentBulkOut = false;             // OUT transfers never end
  // (bmRequestType, bRequest) of the control requests that stall
  std::vector<std::pair<std::uint8_t, std::uint8_t>> stalledRequests{};
};

/// What the instrument behind the chip has taken so far.
struct InstrumentState {
  std::uint32_t frequencyCount = 0;
  std::uint8_t attenuatorCode = 0;
  std::uint64_t framesTaken = 0;
  std::uint64_t malformedFrames = 0;
};

class FtdiChip {
 public:
  FtdiChip(ChipIdentity identity, sim::SimSettings instrument);

  const ChipIdentity &identity() const { return identity_; }

  /// Answers one control transfer: GET_DESCRIPTOR and the FTDI vendor requests; anything else,
  /// and any request named in the faults, stalls.
  ControlReply Control(const SetupPacket &setup);

  /// Offers one bulk OUT transfer. The bytes form a stream: whole frames (up to the last END) go
  /// to the instrument, the rest waits for the next transfer.
  TransferOutcome BulkOut(std::span<const std::uint8_t> bytes);

  /// Offers one bulk IN transfer of `capacity` bytes at `now`; on Done, `transfer` holds the
  /// packets sent.
  TransferOutcome BulkIn(std::size_t capacity, Clock::time_point now,
                         std::vector<std::uint8_t> &transfer);

  /// Replaces the faults asked of the chip; its counts start now.
  void SetFaults(ChipFaults faults);

  /// Powers the chip up again, as plugging it back in does: power-on settings, its buffers
  /// empty, and the instrument behind it connected anew with the settings it was made with (the
  /// same memory; frames counted from 0, so unplug-after=N counts again). What it received
  /// so far stays on record.
  void PowerOn();

  /// Every vendor request received, in order, stalled ones included.
  std::vector<SetupPacket> VendorRequests() const;
  /// Every bulk OUT transfer the chip took, as it arrived.
  std::vector<std::vector<std::uint8_t>> OutTransfers() const;
  /// Every data byte sent in bulk IN packets, status bytes left out.
  std::vector<std::uint8_t> DataSent() const;
  /// How many bulk IN transfers the chip completed.
  std::size_t InTransfers() const;
  ChipSettings Settings() const;
  InstrumentState Instrument() const;

 private:
  // The vendor requests, one handler each; all run with mutex_ held.
  ControlReply VendorRequestLocked(const SetupPacket &setup);
  ControlReply Reset(const SetupPacket &setup);
  ControlReply SetModemLines(const SetupPacket &setup);
  ControlReply SetFlowControl(const SetupPacket &setup);
  ControlReply SetBaudRate(const SetupPacket &setup);
  ControlReply SetLineProperties(const SetupPacket &setup);
  ControlReply PollModemStatus(const SetupPacket &setup);
  ControlReply SetLatencyTimer(const SetupPacket &setup);
  ControlReply GetLatencyTimer(const SetupPacket &setup);

  ControlReply StandardRequest(const SetupPacket &setup) const;
  bool Stalls(const SetupPacket &setup) const;
  bool DueLocked(Clock::time_point now) const;
  void AppendPacketLocked(std::vector<std::uint8_t> &transfer, std::size_t dataBytes);

  const ChipIdentity identity_;
  const sim::SimSettings instrumentSettings_;
  mutable std::mutex mutex_;
  sim::VirtualInstrument instrument_;
  ChipSettings settings_;
  ChipFaults faults_;
  std::vector<std::uint8_t> pendingOut_;  // bytes after the last END, waiting for the rest
  std::deque<std::uint8_t> received_;     // the instrument's answers, not yet sent to the host
  Clock::time_point lastTransfer_ = Clock::now();
  std::vector<SetupPacket> vendorRequests_;
  std::vector<std::vector<std::uint8_t>> outTransfers_;
  std::vector<std::uint8_t> dataSent_;
  std::size_t inTransfers_ = 0;
};

}  // namespace varnel::ftdi_usb
