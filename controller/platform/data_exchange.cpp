#include "data_exchange.h"

#include "dialog.h"
#include "text_conversion.h"

namespace platform {

void CDataExchange::Fail(int id) {
  failed_ = true;
  m_pDlgWnd->GotoDlgCtrl(id);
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
  if (!pDX->m_bSaveAndValidate) {
    QString text = QString::fromStdString(sweeplib::FormatUnsigned(value));
    return DDX_Text(pDX, id, text);
  }
  const std::optional<uint32_t> read =
      sweeplib::ReadUnsignedText(dialog.GetDlgItemText(id).toStdString());
  if (!read) {
    dialog.AfxMessageBox(QStringLiteral("Enter a positive integer."), MessageIcon::Exclamation);
    pDX->Fail(id);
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
