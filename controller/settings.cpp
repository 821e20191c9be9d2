// CQuorvelDlg, the stored fields: LoadSettings, SaveSettings.
// The sixteen values of the main window kept in the per-user profile between runs; which they
// are, under which keys and with which defaults, the window's field table says.
#include <QStringList>
#include <cstdlib>
#include <type_traits>
#include <variant>

#include "quorvel_dlg.h"
#include "quorvel_dlg_fields.h"
#include "resource.h"

namespace {

// A field that does not read is saved with the value the window last read from it, which is the
// one it has been working with (a sweep started at that step time, say); the stored value of an
// earlier run would lose it.
const char kUnreadFieldSavedAsLastValue[] =
    "%1 was saved as %2, its last valid value: \"%3\" is not a positive integer.";

QString Section(const StoredSetting &row) { return QString::fromUtf8(row.section); }
QString Key(const StoredSetting &row) { return QString::fromUtf8(row.key); }

void Load(CQuorvelDlg &dlg, platform::ProfileStore &profile, const StoredSetting &row) {
  const auto load = [&](auto member) {
    using Value = std::decay_t<decltype(dlg.*member)>;
    if constexpr (std::is_same_v<Value, QString>) {
      dlg.*member =
          profile.GetProfileString(Section(row), Key(row), QString::fromUtf8(row.fallback));
    } else {
      const int number = profile.GetProfileInt(Section(row), Key(row), std::atoi(row.fallback));
      dlg.*member = static_cast<Value>(number);
    }
  };
  std::visit(load, row.member);
}

void Save(CQuorvelDlg &dlg, platform::ProfileStore &profile, const StoredSetting &row) {
  const auto save = [&](auto member) {
    using Value = std::decay_t<decltype(dlg.*member)>;
    if constexpr (std::is_same_v<Value, QString>)
      profile.WriteProfileString(Section(row), Key(row), dlg.*member);
    else  // step times go as their 32-bit pattern, so 4294967295 is stored as -1 and comes back
      profile.WriteProfileInt(Section(row), Key(row), static_cast<int>(dlg.*member));
  };
  std::visit(save, row.member);
}

// A member as the user would type it into its field.
QString MemberText(const CQuorvelDlg &dlg, const StoredSetting &row) {
  const auto text = [&](auto member) -> QString {
    if constexpr (std::is_same_v<std::decay_t<decltype(dlg.*member)>, QString>)
      return dlg.*member;
    else
      return QString::number(dlg.*member);
  };
  return std::visit(text, row.member);
}

}  // namespace

void CQuorvelDlg::LoadSettings() {
  for (const StoredSetting &row : QuorvelStoredSettings()) Load(*this, profile_, row);
  // The Current fields are not stored: until a tone is set they show the single tone, which the
  // window sets at start.
  m_strCurrentFrequency = m_strSingletoneFrequency;
  m_strCurrentAmplitude = m_strSingletoneAmplitude;
  EnableDlgItem(IDC_FILESWEEP_START, false);
  UpdateData(false);
}

void CQuorvelDlg::SaveSettings() {
  // Quiet: the box that names every field that did not read comes instead of the read's own.
  UpdateData(true, platform::ExchangeMode::kQuiet);
  QStringList unread;
  for (const StoredSetting &row : QuorvelStoredSettings()) {
    Save(*this, profile_, row);
    if (IsFieldUnread(row.id))
      unread << QString::fromUtf8(kUnreadFieldSavedAsLastValue)
                    .arg(row.fieldName, MemberText(*this, row), GetDlgItemText(row.id));
  }
  if (!profile_.Flush()) {
    const QString message = QStringLiteral("The settings could not be saved to %1: %2.");
    AfxMessageBox(message.arg(profile_.FileName(), profile_.ErrorString()),
                  platform::MessageIcon::Error);
  }
  if (!unread.isEmpty()) AfxMessageBox(unread.join(u'\n'), platform::MessageIcon::Exclamation);
}
