// quorvel_dlg_fields.h - the main window described once, control by control (id, kind, label,
// unit, place, member, stored key and default) in the order of the field exchange, with the focus
// order beside it; its dialog template, its field exchange order and its stored settings are all
// derived from that one table.
#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <variant>

#include "data_exchange.h"
#include "dialog_template.h"

class CQuorvelDlg;

/** The member a control shows: a text, a step time read as "%u", or a check state. */
using FieldMember =
    std::variant<QString CQuorvelDlg::*, uint32_t CQuorvelDlg::*, int CQuorvelDlg::*>;

/** A value of the main window kept in the per-user profile between runs. */
struct StoredSetting {
  const char *section;
  const char *key;
  const char *fallback;  // the value on a first run, as text ("500", "100", "0")
  FieldMember member;
  int id;             // the control that shows it
  QString fieldName;  // how a message names the field: "Step time (Frequency sweep)"
};

/** The dialog template of the main window: its group boxes, then every control in focus order,
 *  each edit field preceded by its label and followed by its unit on the same line. */
const platform::DialogTemplate &QuorvelDialogTemplate();

/** Every field in the order of the field exchange, which every read and write follows. */
std::span<const platform::ExchangeEntry<CQuorvelDlg>> QuorvelExchangeOrder();

/** The stored fields, in the exchange order, which is also the order they are loaded and saved. */
std::span<const StoredSetting> QuorvelStoredSettings();
