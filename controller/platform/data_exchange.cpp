#include "data_exchange.h"

#include <algorithm>

#include "dialog.h"
#include "text_conversion.h"

namespace platform {

void CDataExchange::Fail(int id, const QString &message) {
  failed_.push_back(id);
  // One message per read the user started, at the first field that failed; a tick never shows
  // one, since it would take the focus from the field being typed into.
  if (mode_ != ExchangeMode::kUser || failed_.size() > 1) return;
  m_pDlgWnd->AfxMessageBox(message, MessageIcon::Exclamation);
  m_pDlgWnd->GotoDlgCtrl(id);
}

bool CDataExchange::KeepsAsTyped(int id) const {
  return std::ranges::find(unread_, id) != unread_.end();
}

bool DDX_Text(CDataExchange *pDX, int id, QString &value) {
  Dialog &dialog = *pDX->m_pDlgWnd;
  if (pDX->m_bSaveAndValidate)
    value = dialog.GetDlgItemText(id);
  else if (dialog.GetDlgItemText(id) != value)
    dialog.SetDlgItemText(id, value);
  return true;
}

bool DDX_Text(CDataExchange *pDX, int id, uint32_t &value) {
  Dialog &dialog = *pDX->m_pDlgWnd;
  const std::optional<uint32_t> read =
      sweeplib::ReadUnsignedText(dialog.GetDlgItemText(id).toStdString());
  if (!pDX->m_bSaveAndValidate) {
    if (pDX->KeepsAsTyped(id)) return true;
    // "100 ms" or " 100" is left as typed by a tick: rewriting it as "100" would move the cursor
    // of a user who is typing there.
    if (pDX->Mode() == ExchangeMode::kQuiet && read == value) return true;
    QString text = QString::fromStdString(sweeplib::FormatUnsigned(value));
    return DDX_Text(pDX, id, text);
  }
  if (!read) {
    pDX->Fail(id, QStringLiteral("Enter a positive integer."));
    return false;
  }
  value = *read;
  return true;
}

bool DDX_Check(CDataExchange *pDX, int id, int &value) {
  Dialog &dialog = *pDX->m_pDlgWnd;
  if (pDX->m_bSaveAndValidate) {
    value = dialog.IsDlgButtonChecked(id);
    return true;
  }
  if (value < 0 || value > 2) value = 0;
  dialog.CheckDlgButton(id, value);
  return true;
}

}  // namespace platform
