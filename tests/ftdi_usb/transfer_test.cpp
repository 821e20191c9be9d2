// FT_Write and FT_Read through the backend, libftdi1 and libusb on the emulated bus: the bytes of
// each write arrive unchanged in bulk OUT, and a read returns the instrument's answer bytes with
// every packet's two status bytes taken out, however the chip cuts its packets.
#include <chrono>
#include <numeric>

#include "emulated_bus.h"
#include "hex_text.h"

namespace varnel::ftdi_usb {
namespace {

using Transfers = EmulatedBus;

// One write sent by the test, with the number of frames the instrument is expected to count once
// it has taken those bytes.
struct WriteCase {
  const char *name;
  std::vector<std::uint8_t> bytes;
  std::size_t frames;  // as the instrument counts them
};

// Concatenates `times` copies of `frame`; zero times gives an empty vector, and a 3-byte frame
// taken 2000 times gives the 6000 bytes used below.
std::vector<std::uint8_t> Repeated(const std::vector<std::uint8_t> &frame, std::size_t times) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < times; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
  return bytes;
}

// Each case goes out as its own WriteAll, so the chip should record exactly one OUT transfer per
// case, in the same order; the frames of all cases add up to 1+1+1+2 = 5, which the instrument's
// count must match.
TEST_F(Transfers, EachWriteArrivesUnchangedInBulkOut) {
  const WriteCase cases[] = {
      {"set frequency", Bytes("46 80 F0 FA 02 C0"), 1},
      {"set attenuator", Bytes("41 15 C0"), 1},
      {"read with an escaped address byte", Bytes("45 FF 01 DB DC 01 C0"), 1},
      {"two frames in one write", Bytes("46 DB DC 42 DB DD 00 C0 41 1F C0"), 2},
  };
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  for (const WriteCase &c : cases) WriteAll(handle, c.bytes);

  const std::vector<std::vector<std::uint8_t>> transfers = chip.OutTransfers();
  // No case here is long enough to be cut, so a count other than the number of cases means a write
  // was split, merged or lost.
  ASSERT_EQ(transfers.size(), std::size(cases));
  std::size_t frames = 0;
  for (std::size_t i = 0; i < transfers.size(); ++i) {
    EXPECT_EQ(Hex(transfers[i]), Hex(cases[i].bytes)) << cases[i].name;
    frames += cases[i].frames;
  }
  const InstrumentState instrument = chip.Instrument();
  EXPECT_EQ(instrument.framesTaken, frames);
  EXPECT_EQ(instrument.malformedFrames, 0u);
  EXPECT_EQ(instrument.attenuatorCode, 0x1F);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

TEST_F(Transfers, AWriteLongerThanOneTransferArrivesWholeAndInOrder) {
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  const std::vector<std::uint8_t> bytes = Repeated(Bytes("41 15 C0"), 2000);  // 6000 bytes
  WriteAll(handle, bytes);

  const std::vector<std::vector<std::uint8_t>> transfers = chip.OutTransfers();
  EXPECT_GT(transfers.size(), 1u) << "libftdi1 cuts writes into transfers of 4096 bytes";
  // Joins the transfers in arrival order; `all` is taken by value and returned at each step, so
  // the result equals `bytes` only if nothing was dropped, repeated or reordered across the cuts.
  const std::vector<std::uint8_t> arrived =
      std::accumulate(transfers.begin(), transfers.end(), std::vector<std::uint8_t>{},
                      [](std::vector<std::uint8_t> all, const std::vector<std::uint8_t> &transfer) {
                        all.insert(all.end(), transfer.begin(), transfer.end());
                        return all;
                      });
  EXPECT_TRUE(arrived == bytes) << arrived.size() << " of " << bytes.size() << " bytes arrived";
  EXPECT_EQ(chip.Instrument().framesTaken, 2000u);
  EXPECT_EQ(chip.Instrument().malformedFrames, 0u);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

// How the chip cuts its answers: at most maxDataPerPacket answer bytes per IN packet, and
// statusOnlyTransfersFirst packets carrying status bytes only before any data. inTransfers is a
// lower bound over all three reads; for example one byte per packet gives 3 reads × 4 bytes = 12,
// and 2 status-only packets raise it to 14.
struct PacketCase {
  const char *name;
  std::size_t maxDataPerPacket;
  unsigned statusOnlyTransfersFirst;
  std::size_t inTransfers;  // at least this many IN transfers carry the answer
};

class AnswerPackets : public EmulatedBus, public testing::WithParamInterface<PacketCase> {};

TEST_P(AnswerPackets, ReadReturnsExactlyTheFourAnswerBytes) {
  const PacketCase &c = GetParam();
  FtdiChip &chip = PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  // The faults are set after the open, so the open itself does not meet them; only transfers
  // counted from here on are compared with inTransfers.
  chip.SetFaults({.maxDataPerPacket = c.maxDataPerPacket,
                  .statusOnlyTransfersFirst = c.statusOnlyTransfersFirst});
  const std::size_t transfersBefore = chip.InTransfers();
  const sim::CalibrationMemory memory = PatternMemory();

  for (std::uint16_t address : {0, 1020, 4092}) {
    WriteAll(handle, ReadFrame(address));
    // The buffer has room for 8 bytes but only 4 are asked for; `received` must be exactly 4,
    // which rules out status bytes or bytes of a later packet leaking into the answer.
    std::vector<std::uint8_t> answer(8, 0);
    DWORD received = 0;
    ASSERT_EQ(driver.Read(handle, answer.data(), 4, &received), FT_OK) << "address " << address;
    ASSERT_EQ(received, 4u) << "address " << address;
    answer.resize(4);
    const std::vector<std::uint8_t> stored(memory.begin() + address, memory.begin() + address + 4);
    EXPECT_EQ(Hex(answer), Hex(stored)) << "address " << address;
  }
  EXPECT_GE(chip.InTransfers() - transfersBefore, c.inTransfers);
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

// The last argument names each instance after its case, so these names must stay valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(ChipPackets, AnswerPackets,
                         testing::Values(PacketCase{"whole_in_one_packet", 62, 0, 3},
                                         PacketCase{"one_byte_per_packet", 1, 0, 12},
                                         PacketCase{"three_then_one", 3, 0, 6},
                                         PacketCase{"after_three_status_only_packets", 62, 3, 6},
                                         PacketCase{"byte_by_byte_after_status_only_packets", 1, 2,
                                                    14}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(Transfers, AnswersSpanningFullPacketsLoseOnlyTheStatusBytes) {
  PlugChip();
  FT_HANDLE handle = OpenLikeTheLibrary();
  std::vector<std::uint8_t> commands;
  // Forty read frames at addresses 0, 4, … 156, written together and answered in a single 160-byte
  // read; status bytes come at every packet boundary and must all be removed.
  for (std::uint16_t address = 0; address < 160; address += 4) {
    const std::vector<std::uint8_t> frame = ReadFrame(address);
    commands.insert(commands.end(), frame.begin(), frame.end());
  }
  WriteAll(handle, commands);  // 160 answer bytes: packets of 62 + 62 + 36
  std::vector<std::uint8_t> answers(160, 0);
  DWORD received = 0;
  ASSERT_EQ(driver.Read(handle, answers.data(), 160, &received), FT_OK);
  ASSERT_EQ(received, 160u);
  const sim::CalibrationMemory memory = PatternMemory();
  EXPECT_EQ(Hex(answers), Hex({memory.begin(), memory.begin() + 160}));
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

TEST_F(Transfers, ReadOfAnInstrumentThatNeverAnswersEndsEmptyAfterTheReadTimeout) {
  FtdiChip &chip = PlugChip(kSerial, Silent());
  FT_HANDLE handle = OpenLikeTheLibrary();
  // With 300 ms timeouts the read below must last at least that long and then end with FT_OK and
  // no data, not with an error.
  ASSERT_EQ(driver.SetTimeouts(handle, 300, 300), FT_OK);
  WriteAll(handle, ReadFrame(0));
  const std::size_t transfersBefore = chip.InTransfers();
  const auto start = std::chrono::steady_clock::now();
  std::uint8_t answer[4] = {};
  // Set to a nonzero value so the check below shows the read stored 0 rather than leaving
  // `received` untouched.
  DWORD received = 99;
  EXPECT_EQ(driver.Read(handle, answer, 4, &received), FT_OK);
  EXPECT_EQ(received, 0u);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
  // More than one IN transfer shows that the backend kept polling for the whole timeout instead of
  // giving up after the first empty packet.
  EXPECT_GT(chip.InTransfers() - transfersBefore, 1u)
      << "the backend kept asking while the chip sent status-only packets";
  EXPECT_EQ(driver.Close(handle), FT_OK);
}

}  // namespace
}  // namespace varnel::ftdi_usb
