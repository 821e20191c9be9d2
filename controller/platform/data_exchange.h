// The field exchange: values move between a dialog's controls and its members, entry by entry, in
// one direction at a time. Reading stops at the first entry that fails; the entries after it keep
// their members as they were.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>

namespace platform {

class Dialog;

class CDataExchange {
 public:
  CDataExchange(Dialog &dialog, bool saveAndValidate)
      : m_pDlgWnd(&dialog), m_bSaveAndValidate(saveAndValidate) {}

  /** Ends a read at control `id`: its whole text selected and the focus on it. */
  void Fail(int id);
  bool Failed() const { return failed_; }

  Dialog *const m_pDlgWnd;
  const bool m_bSaveAndValidate;  // true: controls into members; false: members into controls

 private:
  bool failed_ = false;
};

/** Text entry. Read: the control's whole text. Write: the member, leaving a control that already
 *  shows it untouched (cursor and selection stay). \returns true. */
bool DDX_Text(CDataExchange *pDX, int id, QString &value);

/** Unsigned-number entry, read as "%u" reads it. A text without a number shows "Enter a positive
 *  integer.", selects the field and \returns false; the member keeps its value. Write: "%u". */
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

/** Runs the entries of `order` in their order. \returns false at the first entry that failed. */
template <class Owner>
bool ExchangeInOrder(CDataExchange *pDX, Owner &owner,
                     std::span<const ExchangeEntry<Owner>> order) {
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
    if (!done) return false;
  }
  return true;
}

}  // namespace platform
