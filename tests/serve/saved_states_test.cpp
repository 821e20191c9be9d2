// The saved states' file: every member back as it was saved, the file's place as the XDG base
// directory rules give it, and damaged or unreadable files answered slot by slot, never taken
// for states and never lost by the next *SAV.
#include "saved_states.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

namespace varnel::serve {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;
using scpi::Error;
using Mode = Settings::Mode;

/// A folder of the test's own, removed afterwards.
class StatesFolder : public ::testing::Test {
 protected:
  // The folder's name joins the process id and the test's name, so tests run at once in several
  // processes never share a folder; removing it first clears one left by a run that stopped before
  // TearDown.
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("varnel-states-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Every SavedStates of these tests opens this path; nothing here creates it or its varnel
  // folder, so a test can leave it missing, fill it through Write, or put a folder or file in its
  // way.
  fs::path File() const { return folder_ / "varnel" / "saved-states-T1.txt"; }
  // Parent folders are made first, so a test can write into a fresh folder; binary mode writes the
  // text byte for byte, including the control and high bytes of the damage cases.
  void Write(const fs::path &path, const std::string &text) const {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Reads the whole file as raw bytes; a path that cannot be opened gives an empty string.
  std::string Read(const fs::path &path) const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path folder_;
};

/// A state whose every member differs from what *RST gives, in each way a value is written.
SavedState EveryMemberSet() {
  // Starts from the reset settings, so every member has a value; each member set below differs
  // from its reset value, so a member the file loses comes back as its reset value and fails the
  // equality check.
  SavedState state = DefaultSettings();
  // The members are set through a Settings reference to the state.
  Settings &s = state;
  // A whole number of hertz; the first test expects it in the file as plain digits, 1234567890.
  s.frequencyHz = 1'234'567'890;
  s.levelDbm = -12.25;
  s.frequencyMode = Mode::kList;
  s.levelMode = Mode::kSweep;
  s.startHz = 1e6;
  s.stopHz = 4.41e9;
  s.stepHz = 12'340;
  s.startDbm = -40.5;
  s.stopDbm = 5;
  s.stepDb = 0.5;
  s.dwellS = 0.001;
  // 4'414'999'990 Hz is the top of the range the damage cases name, 0 to 4414999990 HZ, so the
  // highest frequency must also come back.
  s.listHz = {1e6, 2.5e9, 4'414'999'990};
  s.listDbm = {-10, -20.5, 0.1};
  // A single dwell, where the other lists hold three values.
  s.listDwellS = {0.002};
  s.outputOn = false;
  s.levelOffsetDb = -1.7;
  s.correctionOn = true;
  // Two frequencies in ascending order and two corrections: the damage cases refuse a table whose
  // lists differ in length or whose frequencies do not ascend.
  s.flatnessHz = {1e8, 3e9};
  s.flatnessDb = {0.3, -2.45};
  s.spacing = Settings::Spacing::kLogarithmic;
  s.sweepDown = true;
  // The one member here that is not finite, so an infinite count must be written in a form that
  // reads back as infinity.
  s.listCount = std::numeric_limits<double>::infinity();
  s.triggerBus = true;
  return state;
}

// The saving object is gone before a new one reads the file, so the recall can only come from what
// was written; the search then checks that slot 7's header is followed by frequency_hz and
// level_dbm in that order.
TEST_F(StatesFolder, EveryMemberComesBackAsItWasSavedAfterARestart) {
  const SavedState saved = EveryMemberSet();
  {
    SavedStates states(File());
    ASSERT_EQ(states.Save(7, saved).error, Error::kNone);
  }
  const auto recalled = SavedStates(File()).Recall(7);
  ASSERT_TRUE(std::holds_alternative<SavedState>(recalled))
      << std::get<scpi::Result>(recalled).detail;
  EXPECT_TRUE(std::get<SavedState>(recalled) == saved) << Read(File());
  EXPECT_NE(Read(File()).find("[slot 7]\nfrequency_hz = 1234567890\nlevel_dbm = -12.25\n"),
            std::string::npos)
      << Read(File());
}

TEST_F(StatesFolder, AnEmptySlotIsASettingsConflictThatNamesIt) {
  SavedStates states(File());
  ASSERT_EQ(states.Save(0, EveryMemberSet()).error, Error::kNone);
  // Slot 4 was never saved while slot 0 was; the file reads well, so the answer is a settings
  // conflict rather than a mass storage error.
  const auto recalled = SavedStates(File()).Recall(4);
  ASSERT_TRUE(std::holds_alternative<scpi::Result>(recalled));
  EXPECT_EQ(std::get<scpi::Result>(recalled).error, Error::kSettingsConflict);
  EXPECT_NE(std::get<scpi::Result>(recalled).detail.find("slot 4 holds no saved state"),
            std::string::npos);
}

TEST_F(StatesFolder, AMissingKeyKeepsItsResetValue) {
  // A slot holding only level_dbm recalls as the reset settings with that one level.
  Write(File(), "[slot 2]\nlevel_dbm = -7\n");
  const auto recalled = SavedStates(File()).Recall(2);
  ASSERT_TRUE(std::holds_alternative<SavedState>(recalled));
  SavedState expected = DefaultSettings();
  expected.levelDbm = -7;
  EXPECT_TRUE(std::get<SavedState>(recalled) == expected);
}

struct DamageCase {
  std::string_view text;
  std::size_t slot;
  // A part of the refusal's detail, searched for with find, not the whole text.
  const char *why;                                     // what Recall of the slot says (-250)
  // When set, this slot must still recall although another slot of the same file is damaged.
  std::optional<std::size_t> goodSlot = std::nullopt;  // a slot of the file that still recalls
};

// Each case is a whole file; the last two show that lines outside any slot, or under a slot number
// above nine, make slot 0 and slot 8, which the file does not hold, fail as damage, while slot 4
// under its own header still recalls.
const DamageCase kDamage[] = {
    // Each value is read by its command's rules: its units, its range.
    {"[slot 1]\nfrequency_hz = 12x\n", 1, "frequency_hz: Invalid suffix: 'x' is not a unit"},
    {"[slot 1]\nfrequency_hz = 5 GHZ\n", 1, "frequency_hz: Data out of range: 5 GHZ lies outside"},
    {"[slot 1]\nfrequency_hz = 99999999999999999999999\n", 1, "lies outside 0 to 4414999990 HZ"},
    {"[slot 3]\nlevel_dbm -5\n[slot 4]\nlevel_dbm = -5\n", 3, "the line 'level_dbm -5' has no '='",
     4},
    {"[slot 3]\ncolour = red\n", 3, "the key 'colour' is not one of a saved state"},
    {"[slot 3]\nlevel_dbm = 1\nlevel_dbm = 2\n", 3, "'level_dbm' is given twice"},
    {"[slot 5]\nsweep_spacing = SIDEWAYS\n", 5,
     "sweep_spacing: Illegal parameter value: 'SIDEWAYS' is not one of"},
    {"[slot 5]\nfrequency_mode = upwards\n", 5, "frequency_mode: Illegal parameter value"},
    {"[slot 5]\noutput = maybe\n", 5, "output: Illegal parameter value"},
    {"[slot 6]\nlevel_dbm = nan\n", 6, "level_dbm: Data out of range: nan is not a number"},
    {"[slot 6]\nlist_levels_dbm = -1,,2\n", 6,
     "list_levels_dbm: '-1,,2' is not a value (Syntax error)"},
    {"[slot 6]\nlevel_dbm = \"\x01\xff\"\n", 6,
     "level_dbm: Data type error: a string is not allowed here"},
    // Numbers are held to what their commands take: a zero step would never end a sweep.
    {"[slot 7]\nsweep_step_hz = 0\n", 7,
     "sweep_step_hz: Data out of range: 0 lies outside 10 to 4415000000 HZ"},
    {"[slot 7]\nlist_dwells_s = 0.1,-1\n", 7,
     "list_dwells_s: Data out of range: -1 lies outside 0 to 4294967.295 S"},
    {"[slot 7]\nlevel_offset_db = inf\n", 7,
     "level_offset_db: Data out of range: inf is not a number"},
    {"[slot 7]\nlist_count = 0.5\n", 7, "list_count: Data out of range: 0.5 lies outside 1 to "},
    // The flatness table's two lists must make one table, or a later CORR:FLAT:PAIR would write
    // past the end of the shorter one.
    {"[slot 8]\nflatness_frequencies_hz = 1e9,2e9\nflatness_corrections_db = 1\n", 8,
     "the flatness table's frequencies (2) and corrections (1) differ in number"},
    {"[slot 8]\nflatness_frequencies_hz = 2e9,1e9\nflatness_corrections_db = 1,2\n", 8,
     "the flatness table's frequencies do not ascend"},
    {"[slot 8]\nflatness_corrections_db = 150\n", 8, "150 lies outside -100 to 100 DB"},
    {"[slot 2]\nlevel_dbm = -5\n[slot 2]\nlevel_dbm = -6\n", 2, "the slot is in the file twice"},
    // Lines that belong to no slot leave every slot the file does not hold in doubt.
    {"\x7f"
     "ELF\x02\x01\x01\n\x00\x00garbage"sv,
     0, "its line 1, '?ELF?\?\?', is in no [slot n]"},
    {"[slot 4]\nlevel_dbm = -5\n[slot 12]\nlevel_dbm = -6\n", 8,
     "its line 3, '[slot 12]', is in no [slot n]", 4},
};

TEST_F(StatesFolder, ADamagedSlotSaysWhyAndTheOthersStillRecall) {
  // Each case replaces the file and reads it with a new object, so no state carries from one case
  // to the next.
  for (const DamageCase &c : kDamage) {
    Write(File(), std::string(c.text));
    const SavedStates states(File());
    const auto recalled = states.Recall(c.slot);
    ASSERT_TRUE(std::holds_alternative<scpi::Result>(recalled)) << c.text;
    const scpi::Result &refusal = std::get<scpi::Result>(recalled);
    EXPECT_EQ(refusal.error, Error::kMassStorage) << c.text;
    EXPECT_NE(refusal.detail.find(c.why), std::string::npos) << refusal.detail;
    // The detail names the file's path, so a person reading the error knows which file to mend.
    EXPECT_NE(refusal.detail.find(File().string()), std::string::npos) << refusal.detail;
    // Problems lists what the reading found wrong, and must not be empty for any case.
    EXPECT_FALSE(states.Problems().empty()) << c.text;
    if (c.goodSlot) {
      EXPECT_TRUE(std::holds_alternative<SavedState>(states.Recall(*c.goodSlot))) << c.text;
    }
  }
}

TEST_F(StatesFolder, ASaveKeepsADamagedSlotAsItWasForAPersonToMend) {
  // The bad value comes before a good line, so the whole slot is damaged while the line after it
  // is valid.
  const std::string damaged = "level_dbm = -5 volts\nsweep_dwell_s = 0.2\n";
  Write(File(), "[slot 1]\n" + damaged + "[slot 2]\nlevel_dbm = -3\n");
  {
    SavedStates states(File());
    ASSERT_EQ(states.Save(3, EveryMemberSet()).error, Error::kNone);
  }
  // After a save to slot 3, slot 1's lines are still in the file exactly as written, both its bad
  // line and its good one.
  EXPECT_NE(Read(File()).find("[slot 1]\n" + damaged), std::string::npos) << Read(File());
  const SavedStates reread(File());
  // The kept slot is still refused on a fresh read; slot 2 and the new slot 3 recall as before.
  EXPECT_EQ(std::get<scpi::Result>(reread.Recall(1)).error, Error::kMassStorage);
  EXPECT_EQ(std::get<SavedState>(reread.Recall(2)).levelDbm, -3);
  EXPECT_TRUE(std::get<SavedState>(reread.Recall(3)) == EveryMemberSet());
}

// Lines in no slot (a slot number beyond nine, a stray line) are not a save's to drop.
TEST_F(StatesFolder, ASaveKeepsTheLinesOfNoSlot) {
  // A stray line before any slot, then a slot number above nine with its own line.
  const std::string foreign = "stray = 1\n[slot 12]\nlevel_dbm = -6\n";
  Write(File(), foreign + "[slot 2]\nlevel_dbm = -3\n");
  {
    SavedStates states(File());
    ASSERT_EQ(states.Save(3, EveryMemberSet()).error, Error::kNone);
  }
  EXPECT_NE(Read(File()).find(foreign), std::string::npos) << Read(File());
  const SavedStates reread(File());
  EXPECT_EQ(std::get<SavedState>(reread.Recall(2)).levelDbm, -3);
  // Slot 5 is absent yet answers as a mass storage error, not a settings conflict, because the
  // lines of no slot are still in the file.
  EXPECT_EQ(std::get<scpi::Result>(reread.Recall(5)).error, Error::kMassStorage);
}

TEST_F(StatesFolder, AFileThatCannotBeReadIsNeitherRecalledNorReplaced) {
  // A folder at the file's path makes every read fail, where a missing file would not.
  fs::create_directories(File());  // a folder where the file belongs
  SavedStates states(File());
  // The first and the last slot numbers, 0 and 9, as the device's *SAV and *RCL ranges give them.
  for (const std::size_t slot : {0u, 9u}) {
    const auto recalled = states.Recall(slot);
    ASSERT_TRUE(std::holds_alternative<scpi::Result>(recalled));
    EXPECT_EQ(std::get<scpi::Result>(recalled).error, Error::kMassStorage);
    EXPECT_NE(std::get<scpi::Result>(recalled).detail.find("could not be read"), std::string::npos);
  }
  // Because the file could not be read, saving refuses to overwrite it, and the folder is still
  // there afterwards.
  const scpi::Result saved = states.Save(0, EveryMemberSet());
  EXPECT_EQ(saved.error, Error::kMassStorage);
  EXPECT_NE(saved.detail.find("does not replace it"), std::string::npos) << saved.detail;
  EXPECT_TRUE(fs::is_directory(File()));
}

TEST_F(StatesFolder, AFailedWriteSaysSoAndKeepsTheStateUntilTheServerStops) {
  // A plain file where the varnel folder belongs, so the states file cannot be created under it.
  Write(folder_ / "varnel", "a file where the folder belongs");
  SavedStates states(File());
  const scpi::Result saved = states.Save(5, EveryMemberSet());
  EXPECT_EQ(saved.error, Error::kMassStorage);
  EXPECT_NE(saved.detail.find("could not be written"), std::string::npos) << saved.detail;
  // The failed write still keeps slot 5 in the object, so it recalls for as long as the object
  // lives.
  EXPECT_TRUE(std::holds_alternative<SavedState>(states.Recall(5)));
}

/// Sets an environment variable for the life of the object, then puts back what was there.
class ScopedVariable {
 public:
  // Keeps the variable's earlier value, if any; a null value unsets the variable instead of
  // setting it.
  ScopedVariable(const char *name, const char *value) : name_(name) {
    if (const char *before = std::getenv(name)) before_ = before;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Puts back the earlier value, or unsets the variable when there was none before.
  ~ScopedVariable() { before_ ? setenv(name_, before_->c_str(), 1) : unsetenv(name_); }
  // Copying is refused: each copy would restore the variable again when it is destroyed.
  ScopedVariable(const ScopedVariable &) = delete;
  ScopedVariable &operator=(const ScopedVariable &) = delete;

 private:
  // Not owned: the name must outlive the object; every caller here passes a string literal.
  const char *name_;
  std::optional<std::string> before_;
};

struct PathCase {
  const char *stateHome;  // XDG_STATE_HOME; nullptr: not set
  const char *serial;
  const char *path;
};

// An empty or relative XDG_STATE_HOME falls back to $HOME/.local/state; an empty serial gives a
// name with no dash; in "../x y/z" each slash and space becomes an underscore, so the name stays
// one file inside the varnel folder.
const PathCase kPaths[] = {
    {"/srv/state", "A6008ISP", "/srv/state/varnel/saved-states-A6008ISP.txt"},
    {nullptr, "A6008ISP", "/home/lab/.local/state/varnel/saved-states-A6008ISP.txt"},
    {"", "A6008ISP", "/home/lab/.local/state/varnel/saved-states-A6008ISP.txt"},
    // The rules take only an absolute path.
    {"state", "A6008ISP", "/home/lab/.local/state/varnel/saved-states-A6008ISP.txt"},
    {"/var/lib", "", "/var/lib/varnel/saved-states.txt"},
    {"/var/lib", "../x y/z", "/var/lib/varnel/saved-states-.._x_y_z.txt"},
};

TEST(SavedStatesPath, FollowsTheXdgRulesAndKeepsTheSerialInsideTheFolder) {
  // HOME is fixed so the fallback cases have one known answer; the variable for each case is set
  // inside the loop, so it is restored before the next case sets its own.
  const ScopedVariable home("HOME", "/home/lab");
  for (const PathCase &c : kPaths) {
    const ScopedVariable stateHome("XDG_STATE_HOME", c.stateHome);
    EXPECT_EQ(SavedStatesPath(c.serial), fs::path(c.path)) << (c.stateHome ? c.stateHome : "unset");
  }
}

}  // namespace
}  // namespace varnel::serve
