// varnel cal dump | save | plot on a fixed calibration image.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_session.h"

namespace {

/// The CSV rows of `cal dump --csv` by their first three fields ("level,1,9").
std::map<std::string, std::string> RowsByKey(const std::string &csv) {
  // Builds the key from the text before the third comma. For "level,1,9,10,,5.00" the searches
  // find commas at 5, 7 and 9, so the key is "level,1,9". A later row with the same key replaces
  // the earlier one, so duplicated rows would show up as a smaller count in the size check.
  std::map<std::string, std::string> rows;
  std::istringstream lines(csv);
  std::string line;
  // The header is dropped here; its text is checked separately with starts_with.
  std::getline(lines, line);  // header
  while (std::getline(lines, line)) {
    std::size_t comma = 0;
    for (int field = 0; field < 3; ++field) comma = line.find(',', comma + 1);
    rows[line.substr(0, comma)] = line;
  }
  return rows;
}

TEST(VarnelCalDump, CsvHoldsEveryTableEntryDecoded) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const ToolRun run = session.Run({"cal", "dump", "--csv", "--image", image});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(run.out.starts_with("table,number,entry,mhz,to_mhz,value\n"));
  const std::map<std::string, std::string> rows = RowsByKey(run.out);
  // 7 level tables (28+22+14+28+56+112+222 entries) and 5 section tables of 222.
  EXPECT_EQ(rows.size(), 482u + 5u * 222u);
  // Only these rows carry a non-zero value; every other row must end in ",0.00".
  std::map<std::string, std::string> nonZero = {
      {"level,1,9", "level,1,9,10,,5.00"},
      {"level,2,14", "level,2,14,100,,10.00"},
      {"level,7,25", "level,7,25,2450,,-3.50"},
  };
  // Entries 0, 5 and 122 of each section table span entry*20 to entry*20+20 MHz and hold
  // -2^section dB. Section 4, entry 122 gives "section,4,122,2440,2460,-16.00", the same entry the
  // text dump shows in its own layout.
  for (int section = 0; section < 5; ++section) {
    for (const int entry : {0, 5, 122}) {
      const std::string key = "section," + std::to_string(section) + "," + std::to_string(entry);
      nonZero[key] = key + "," + std::to_string(entry * 20) + "," +
                     std::to_string(entry * 20 + 20) + "," + std::to_string(-(1 << section)) +
                     ".00";
    }
  }
  // A row listed in nonZero must match it exactly; any other row is checked only for a zero value.
  for (const auto &[key, row] : rows) {
    const auto expected = nonZero.find(key);
    if (expected != nonZero.end()) {
      EXPECT_EQ(row, expected->second);
    } else {
      EXPECT_TRUE(row.ends_with(",0.00")) << row;
    }
  }
  // Entry frequencies follow each table's start and step: band 4 starts at 280 MHz.
  EXPECT_EQ(rows.at("level,4,0"), "level,4,0,280,,0.00");
  // Entry 25 lies at 2450 MHz, so table 7 runs from 2200 MHz in 10 MHz steps, and its last entry,
  // 221, lands on 4410 MHz.
  EXPECT_EQ(rows.at("level,7,221"), "level,7,221,4410,,0.00");
}

TEST(VarnelCalDump, TextMarksTheSlotNeverRead) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  const ToolRun run = session.Run({"cal", "dump", "--image", image});
  ASSERT_EQ(run.status, 0) << run.err;
  // The text dump uses fixed-width columns, so these lines are matched with their exact spacing.
  EXPECT_NE(run.out.find("    6    111      2210       0.00  (never read)\n"), std::string::npos);
  EXPECT_NE(run.out.find("    2     14       100      10.00\n"), std::string::npos);
  EXPECT_NE(run.out.find("       4    122      2440      2460     -16.00\n"), std::string::npos);
  std::size_t neverRead = 0;
  // Counts the occurrences, moving one character past each match; exactly one slot may be marked.
  for (std::size_t at = 0; (at = run.out.find("never read", at)) != std::string::npos; ++at)
    ++neverRead;
  EXPECT_EQ(neverRead, 1u);
}

// Reads the whole calibration memory from the virtual instrument (over 5 s).
TEST(VarnelCalSave, SavesTheInstrumentsMemoryByteForByte) {
  ToolSession session;
  const TestImage image = ExampleImage();
  const std::vector<std::uint8_t> memory(image.begin(), image.end());
  session.SetEnv("VARNEL_SIM_CALIBRATION", session.WriteFile("memory.bin", memory));
  // No --image is given, so the image comes from the virtual instrument, whose memory the variable
  // above points at the file.
  const ToolRun run = session.Run({"cal", "save", session.Path("saved.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::ifstream saved(session.Path("saved.bin"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(saved), {}};
  EXPECT_EQ(bytes, memory);
  // Reading the calibration must send no tone frame.
  EXPECT_EQ(session.ToneFrames().size(), 0u) << "saving sent a tone";
}

TEST(VarnelCalSave, DashWritesTheImageToStandardOutput) {
  ToolSession session;
  const TestImage image = ExampleImage();
  const std::vector<std::uint8_t> memory(image.begin(), image.end());
  // "-" as the file name sends the image to standard output.
  const ToolRun run =
      session.Run({"cal", "save", "-", "--image", session.WriteFile("image.bin", memory)});
  ASSERT_EQ(run.status, 0) << run.err;
  // Standard output holds the raw image bytes and nothing else.
  EXPECT_EQ(std::vector<std::uint8_t>(run.out.begin(), run.out.end()), memory);
  // "-" must be taken as standard output, never as a file name in the session folder.
  EXPECT_FALSE(std::filesystem::exists(session.Path("-"))) << "a file named - was written";
}

TEST(VarnelCalPlot, DrawsAPngWithoutADisplay) {
  ToolSession session;
  const std::string image = session.WriteFile("image.bin", ExampleImage());
  // A platform that needs a display is asked for and there is none: the plot is drawn anyway.
  session.SetEnv("QT_QPA_PLATFORM", "xcb");
  session.SetEnv("DISPLAY", "");
  const ToolRun run = session.Run({"cal", "plot", session.Path("levels.png"), "--image", image});
  ASSERT_EQ(run.status, 0) << run.err;
  // No warning from the graphics library may reach stderr either.
  EXPECT_EQ(run.err, "");
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(session.Path("levels.png")), "PNG"));
  EXPECT_GE(picture.width(), 1200);
  EXPECT_GE(picture.height(), 800);
  // Not a blank page: the curves put many colours on it.
  std::set<QRgb> colours;
  // Samples every seventh pixel in both directions, so the count of distinct colours stays cheap
  // on a picture of at least 1200 by 800.
  for (int y = 0; y < picture.height(); y += 7) {
    for (int x = 0; x < picture.width(); x += 7) colours.insert(picture.pixel(x, y));
  }
  EXPECT_GT(colours.size(), 20u);
}

}  // namespace
