// saved_states.h - the ten states *SAV keeps for one instrument and *RCL sets again, and the file
// that keeps them across restarts. The file is text a person can read: a section "[slot N]" per
// saved state, its lines as saved_state.h writes them. It is replaced whole at each *SAV, so a
// write cut short never leaves half a file.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "saved_state.h"
#include "scpi/session.h"

namespace varnel::serve {

/// Where an instrument's states are kept: saved-states-SERIAL.txt in the folder varnel of
/// $XDG_STATE_HOME (taken only when it is an absolute path), else of ~/.local/state; with no
/// serial known, saved-states.txt there. A character of the serial that is not a letter, a
/// digit, '-', '_' or '.' is written as '_'.
std::filesystem::path SavedStatesPath(const std::string &serial);

class SavedStates {
 public:
  static constexpr std::size_t kSlots = 10;

  /// Reads `file`. A missing one holds no states; one that cannot be read, or a damaged slot,
  /// is reported by Recall of the slots it affects and by Problems. An empty path keeps the
  /// states only while the object lives.
  explicit SavedStates(std::filesystem::path file);

  /// \returns the state saved in `slot` (below kSlots); or -221 when nothing was saved there;
  /// or -250 when the slot is damaged in the file, or the file could not be read (the message
  /// names the file and says why).
  std::variant<SavedState, scpi::Result> Recall(std::size_t slot) const;
  /// Keeps `state` in `slot` and writes the file whole; damaged slots are written back as they
  /// were read. \returns Done; or -250 when the file could not be written (the state is kept
  /// until the server stops), or when it could not be read (it is not replaced, which would lose
  /// the states in it).
  scpi::Result Save(std::size_t slot, const SavedState &state);

  /// What is wrong with the file as it was read, one sentence each; empty when nothing.
  std::vector<std::string> Problems() const;

 private:
  /// A slot whose lines could not be read: why, and the lines as they were.
  struct Damaged {
    std::string why;
    std::string text;
  };
  using Slot = std::variant<std::monostate, SavedState, Damaged>;

  void Read();
  /// Splits the file's text into its slots; a line outside any slot is kept in outsideSlots_.
  void ReadSlots(std::string_view text);
  void ReadSlot(std::size_t slot, std::string text);
  std::string FileText() const;
  std::string PathText() const;

  std::filesystem::path file_;
  std::array<Slot, kSlots> slots_;
  std::string unreadable_;    // why the file could not be read at all
  std::string outsideSlots_;  // the first line that belongs to no slot, and where it was
  std::string outsideLines_;  // every line that belongs to no slot, comments aside, as read
};

}  // namespace varnel::serve
