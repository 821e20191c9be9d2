// The field exchange: values move between a dialog's controls and its members, entry by entry, in
// one direction at a time. An entry that cannot be read keeps its member and its text, and the
// read goes on with the entries after it, so that nothing the user typed elsewhere is lost.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

namespace platform {

class Dialog;

/** Who an exchange is for. kUser: one the user started (a click, a key, the close command); the
 *  first entry of a read that fails shows its message, and the focus goes to it with its whole
 *  text selected. kQuiet: one the user did not ask for (a timer's tick), made while the user may
 *  be typing: a read that fails tells nothing and moves no focus, and a write leaves a field whose
 *  text already reads as its member as it stands. */
enum class ExchangeMode { kUser, kQuiet };

class CDataExchange {
 public:
  /** `unread`: for a write, the controls whose text the last read could not take; they keep the
   *  text as typed. */
  CDataExchange(Dialog &dialog, bool saveAndValidate, ExchangeMode mode,
                std::span<const int> unread = {})
      : m_pDlgWnd(&dialog), m_bSaveAndValidate(saveAndValidate), mode_(mode), unread_(unread) {}

  /** Notes that the read of control `id` failed; the first failure of a user's read shows
   *  `message` and then takes the focus to the control, its whole text selected. */
  void Fail(int id, const QString &message);
  bool Failed() const { return !failed_.empty(); }
  /** The controls whose read failed, in exchange order. */
  const std::vector<int> &FailedControls() const { return failed_; }
  ExchangeMode Mode() const { return mode_; }
  /** true for a write that must leave control `id` as typed (its last read failed). */
  bool KeepsAsTyped(int id) const;

  Dialog *const m_pDlgWnd;
  const bool m_bSaveAndValidate;  // true: controls into members; false: members into controls

 private:
  const ExchangeMode mode_;
  const std::span<const int> unread_;
  std::vector<int> failed_;
};

/** Text entry. Read: the control's whole text. Write: the member, leaving a control that already
 *  shows it untouched (cursor and selection stay). \returns true. */
bool DDX_Text(CDataExchange *pDX, int id, QString &value);

/** Unsigned-number entry, read as "%u" reads it. A text without a number fails with "Enter a
 *  positive integer." (see CDataExchange::Fail) and \returns false; the member keeps its value.
 *  Write: "%u", unless the field keeps its text (CDataExchange::KeepsAsTyped, or a quiet write of a
 *  text that reads as the member already). */
bool DDX_Text(CDataExchange *pDX, int id, uint32_t &value);

/** Check entry: the check state 0, 1 or 2. Write: a member outside 0 to 2 becomes 0 first.
 *  \returns true. */
bool DDX_Check(CDataExchange *pDX, int id, int &value);

// One row of an exchange-order table: the control and the member of `Owner` it shows.
template <class Owner>
struct TextEntry {
  int id;
  QString Owner::*member;
};
template <class Owner>
struct UnsignedEntry {
  int id;
  uint32_t Owner::*member;
};
template <class Owner>
struct CheckEntry {
  int id;
  int Owner::*member;
};
template <class Owner>
using ExchangeEntry = std::variant<TextEntry<Owner>, UnsignedEntry<Owner>, CheckEntry<Owner>>;

/** Runs every entry of `order` in its order. \returns false when an entry failed. */
template <class Owner>
bool ExchangeInOrder(CDataExchange *pDX, Owner &owner,
                     std::span<const ExchangeEntry<Owner>> order) {
  bool allDone = true;
  for (const ExchangeEntry<Owner> &entry : order) {
    const bool done = std::visit(
        [&](const auto &row) {
          using Row = std::decay_t<decltype(row)>;
          if constexpr (std::is_same_v<Row, CheckEntry<Owner>>)
            return DDX_Check(pDX, row.id, owner.*row.member);
          else
            return DDX_Text(pDX, row.id, owner.*row.member);
        },
        entry);
    allDone = allDone && done;
  }
  return allDone;
}

}  // namespace platform
