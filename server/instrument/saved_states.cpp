/*
 * Keeps ten saved states for one instrument in memory and in a text file of "[slot N]" sections.
 * The constructor reads the file once. Read loads its bytes, ReadSlots splits them at headings,
 * and ReadSlot parses each section into a state or a Damaged record that keeps its lines. Recall
 * and Save work on slots_. Each Save rewrites the whole file from FileText, putting damaged slots
 * and stray lines back as they were read. A nonempty unreadable_ makes Save refuse, so a file that
 * could not be read is not replaced.
 */
#include "saved_states.h"

#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QSaveFile>
#include <cstdlib>
#include <optional>

namespace varnel::serve {
namespace {

using scpi::Error;
using scpi::Result;

constexpr std::string_view kFileHeading =
    "# The states varnel serve keeps for an instrument: *SAV n saves the present one in slot n,\n"
    "# *RCL n sets it again (n from 0 to 9). Each *SAV writes the file whole.\n";

/// The base folder of state files as the XDG base directory rules give it.
std::filesystem::path StateHome() {
  const char *stateHome = std::getenv("XDG_STATE_HOME");
  // XDG_STATE_HOME is taken only when it begins with '/'; an empty or relative value falls through
  // to HOME.
  if (stateHome != nullptr && stateHome[0] == '/') return stateHome;
  const char *home = std::getenv("HOME");
  // With HOME unset or empty, the password database gives the home folder, and "/" is used when it
  // has no entry.
  if (home == nullptr || home[0] == '\0') {
    const passwd *user = getpwuid(getuid());
    home = user != nullptr ? user->pw_dir : "/";
  }
  return std::filesystem::path(home) / ".local" / "state";
}

bool SafeInFileName(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
         c == '_' || c == '.';
}

/// The slot "[slot N]" names; nothing when the line is not such a heading.
std::optional<std::size_t> SlotOfHeading(std::string_view line) {
  constexpr std::string_view kOpening = "[slot ";
  // A heading must be exactly "[slot " followed by one character and "]". So "[slot 10]" and
  // "[slot  3]" are not headings, and slots run 0 to 9, matching kSlots.
  if (line.size() != kOpening.size() + 2 || !line.starts_with(kOpening) || !line.ends_with(']')) {
    return std::nullopt;
  }
  const char digit = line[kOpening.size()];
  if (digit < '0' || digit > '9') return std::nullopt;
  return static_cast<std::size_t>(digit - '0');
}

std::string Heading(std::size_t slot) { return "[slot " + std::to_string(slot) + "]\n"; }

}  // namespace

std::filesystem::path SavedStatesPath(const std::string &serial) {
  std::string name = "saved-states";
  // The serial "AB/1 x" gives "saved-states-AB_1_x.txt"; an empty serial gives "saved-states.txt".
  if (!serial.empty()) name += '-';
  for (const char c : serial) name += SafeInFileName(c) ? c : '_';
  return StateHome() / "varnel" / (name + ".txt");
}

SavedStates::SavedStates(std::filesystem::path file) : file_(std::move(file)) { Read(); }

void SavedStates::Read() {
  // An empty path keeps states in memory only, so there is nothing to read.
  if (file_.empty()) return;
  QFile file(QFile::decodeName(file_.c_str()));
  // A missing file leaves every slot empty and reports no problem.
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    unreadable_ = file.errorString().toStdString();
    return;
  }
  const QByteArray bytes = file.readAll();
  // A failure while reading, after the open succeeded, is kept as well, and Save then refuses to
  // replace the file.
  if (file.error() != QFileDevice::NoError) {
    unreadable_ = file.errorString().toStdString();
    return;
  }
  ReadSlots({bytes.constData(), static_cast<std::size_t>(bytes.size())});
}

void SavedStates::ReadSlots(std::string_view text) {
  std::optional<std::size_t> slot;
  std::string lines;
  for (int number = 1; !text.empty(); ++number) {
    const std::string_view line = TakeLine(text);
    const std::string_view trimmed = Trimmed(line);
    // Any line beginning with '[' closes the open slot. If it is not a valid heading, such as
    // "[slot 10]", slot becomes empty. That line and the ones after it, up to the next valid
    // heading, are then kept as stray lines.
    if (trimmed.starts_with('[')) {
      if (slot) ReadSlot(*slot, std::exchange(lines, {}));
      slot = SlotOfHeading(trimmed);
      if (slot) continue;
    }
    if (slot) {
      // Lines are kept untrimmed, comments and blanks included, so a damaged slot can be written
      // back as it was read.
      lines.append(line) += '\n';
    } else if (!trimmed.empty() && !trimmed.starts_with('#')) {
      outsideLines_.append(line) += '\n';
      // Only the first stray line is described, with its line number counted from 1.
      if (outsideSlots_.empty()) {
        outsideSlots_ =
            "its line " + std::to_string(number) + ", " + Quoted(trimmed) + ", is in no [slot n]";
      }
    }
  }
  // The last open slot has no heading after it to close it, so it is read here.
  if (slot) ReadSlot(*slot, std::move(lines));
}

void SavedStates::ReadSlot(std::size_t slot, std::string text) {
  Slot &taken = slots_.at(slot);
  // A second section for a slot makes it Damaged. Both texts are kept, joined by the heading, so
  // nothing is lost on write-back. An earlier good state is rewritten from StateText rather than
  // from its original lines.
  if (!std::holds_alternative<std::monostate>(taken)) {
    const Damaged *before = std::get_if<Damaged>(&taken);
    taken = Damaged{
        "the slot is in the file twice",
        (before ? before->text : StateText(std::get<SavedState>(taken))) + Heading(slot) + text};
    return;
  }
  auto state = ReadStateText(text);
  if (auto *why = std::get_if<std::string>(&state)) {
    taken = Damaged{std::move(*why), std::move(text)};
  } else {
    taken = std::move(std::get<SavedState>(state));
  }
}

// The checks run in order: a good state, a damaged slot, an unreadable file, stray lines, and last
// an empty slot. When the file could not be read at all, every slot is empty and reaches the third
// check.
std::variant<SavedState, Result> SavedStates::Recall(std::size_t slot) const {
  const Slot &recalled = slots_.at(slot);
  if (const auto *state = std::get_if<SavedState>(&recalled)) return *state;
  const std::string named = "slot " + std::to_string(slot);
  if (const auto *damaged = std::get_if<Damaged>(&recalled)) {
    return Result::Fail(Error::kMassStorage, named + " of " + PathText() + " is damaged (" +
                                                 damaged->why + "); *SAV " + std::to_string(slot) +
                                                 " replaces it");
  }
  if (!unreadable_.empty()) {
    return Result::Fail(Error::kMassStorage, PathText() + " could not be read (" + unreadable_ +
                                                 "), so " + named + " is not known");
  }
  // A slot may have been lost under a bad heading, so a missing slot in a file with stray lines is
  // reported as damage rather than as empty.
  if (!outsideSlots_.empty()) {
    return Result::Fail(Error::kMassStorage, named + " is not in " + PathText() +
                                                 ", which is damaged: " + outsideSlots_);
  }
  return Result::Fail(Error::kSettingsConflict, named + " holds no saved state (*SAV " +
                                                    std::to_string(slot) +
                                                    " saves the present one there)");
}

Result SavedStates::Save(std::size_t slot, const SavedState &state) {
  if (!unreadable_.empty()) {
    return Result::Fail(Error::kMassStorage,
                        PathText() + " could not be read (" + unreadable_ +
                            "); *SAV does not replace it, which would lose the states in it");
  }
  // The state is stored before the write, so Recall still finds it if the write fails.
  slots_.at(slot) = state;
  if (file_.empty()) return Result::Done();
  const auto failed = [&](const std::string &why) {
    return Result::Fail(Error::kMassStorage, "the state is kept in slot " + std::to_string(slot) +
                                                 " until the server stops, but " + PathText() +
                                                 " could not be written: " + why);
  };
  std::error_code error;
  // The error_code overload reports failure instead of throwing.
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return failed(error.message());
  QSaveFile file(QFile::decodeName(file_.c_str()));
  const std::string text = FileText();
  const auto size = static_cast<qint64>(text.size());
  // QSaveFile writes a temporary file and only commit renames it over the old one. Without commit
  // the temporary file is dropped, and the old file stays unchanged.
  if (!file.open(QIODevice::WriteOnly) || file.write(text.data(), size) != size || !file.commit()) {
    return failed(file.errorString().toStdString());
  }
  return Result::Done();
}

std::vector<std::string> SavedStates::Problems() const {
  std::vector<std::string> problems;
  if (!unreadable_.empty()) problems.push_back(PathText() + " could not be read: " + unreadable_);
  if (!outsideSlots_.empty()) problems.push_back(PathText() + " is damaged: " + outsideSlots_);
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (const auto *damaged = std::get_if<Damaged>(&slots_[slot])) {
      problems.push_back("slot " + std::to_string(slot) + " of " + PathText() +
                         " is damaged: " + damaged->why);
    }
  }
  return problems;
}

// A damaged slot goes back as it was read, for a person to mend or a *SAV to replace.
// Lines of no slot are written back before the slots, where they were read, for a person to mend.
std::string SavedStates::FileText() const {
  // Layout: the fixed heading, then any stray lines, then each nonempty slot in slot order, each
  // after a blank line. Empty slots are left out.
  std::string text(kFileHeading);
  if (!outsideLines_.empty()) text += '\n' + outsideLines_;
  for (std::size_t slot = 0; slot < kSlots; ++slot) {
    if (const auto *state = std::get_if<SavedState>(&slots_[slot])) {
      text += '\n' + Heading(slot) + StateText(*state);
    } else if (const auto *damaged = std::get_if<Damaged>(&slots_[slot])) {
      // Damaged text already ends in a newline, because ReadSlots appended one to each line.
      text += '\n' + Heading(slot) + damaged->text;
    }
  }
  return text;
}

std::string SavedStates::PathText() const { return file_.string(); }

}  // namespace varnel::serve
