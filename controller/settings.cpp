// The sixteen values of the main window kept in the per-user profile between runs.
#include <variant>

#include "controller/quorvel_dlg.h"
#include "controller/resource.h"

namespace {

// A text member and its default.
struct TextSetting {
  QString CQuorvelDlg::*member;
  const char *fallback;
};
// A step time in ms, stored as its 32-bit value.
struct StepTimeSetting {
  uint32_t CQuorvelDlg::*member;
  int fallback;
};
// A Loop check state.
struct CheckSetting {
  int CQuorvelDlg::*member;
  int fallback;
};

struct StoredSetting {
  const char *section;
  const char *key;
  std::variant<TextSetting, StepTimeSetting, CheckSetting> value;
};

// Loaded and saved in this order.
const StoredSetting kStoredSettings[] = {
    {"Singletone", "Frequency", TextSetting{&CQuorvelDlg::m_strSingletoneFrequency, "500"}},
    {"Singletone", "Amplitude", TextSetting{&CQuorvelDlg::m_strSingletoneAmplitude, "-10"}},
    {"Frequency sweep", "Start Frequency", TextSetting{&CQuorvelDlg::m_strFreqsweepStartFrequency, "0.00001"}},
    {"Frequency sweep", "Stop Frequency", TextSetting{&CQuorvelDlg::m_strFreqsweepStopFrequency, "4400"}},
    {"Frequency sweep", "Step Frequency", TextSetting{&CQuorvelDlg::m_strFreqsweepStepFrequency, "0.000001"}},
    {"Frequency sweep", "Step Time", StepTimeSetting{&CQuorvelDlg::m_nFreqsweepStepTime, 100}},
    {"Frequency sweep", "Amplitude", TextSetting{&CQuorvelDlg::m_strFreqsweepAmplitude, "-10"}},
    {"Frequency sweep", "Loop", CheckSetting{&CQuorvelDlg::m_bFreqsweepLoop, 0}},
    {"Amplitude sweep", "Start Amplitude", TextSetting{&CQuorvelDlg::m_strAmplsweepStartAmplitude, "-30"}},
    {"Amplitude sweep", "Stop Amplitude", TextSetting{&CQuorvelDlg::m_strAmplsweepStopAmplitude, "-10"}},
    {"Amplitude sweep", "Step Amplitude", TextSetting{&CQuorvelDlg::m_strAmplsweepStepAmplitude, "1"}},
    {"Amplitude sweep", "Step Time", StepTimeSetting{&CQuorvelDlg::m_nAmplsweepStepTime, 1000}},
    {"Amplitude sweep", "Frequency", TextSetting{&CQuorvelDlg::m_strAmplsweepFrequency, "500"}},
    {"Amplitude sweep", "Loop", CheckSetting{&CQuorvelDlg::m_bAmplsweepLoop, 0}},
    {"File sweep", "Step Time", StepTimeSetting{&CQuorvelDlg::m_nFilesweepStepTime, 1000}},
    {"File sweep", "Loop", CheckSetting{&CQuorvelDlg::m_bFilesweepLoop, 0}},
};

// The rows after which the two Current fields take the loaded single tone.
constexpr size_t kRowsBeforeCurrentCopies = 14;

QString Section(const StoredSetting &row) { return QString::fromUtf8(row.section); }
QString Key(const StoredSetting &row) { return QString::fromUtf8(row.key); }

void Load(CQuorvelDlg &dlg, platform::ProfileStore &profile, const StoredSetting &row) {
  const auto load = [&](const auto &setting) {
    using Setting = std::decay_t<decltype(setting)>;
    if constexpr (std::is_same_v<Setting, TextSetting>) {
      const QString fallback = QString::fromUtf8(setting.fallback);
      dlg.*setting.member = profile.GetProfileString(Section(row), Key(row), fallback);
    } else {
      const int number = profile.GetProfileInt(Section(row), Key(row), setting.fallback);
      dlg.*setting.member = static_cast<std::decay_t<decltype(dlg.*setting.member)>>(number);
    }
  };
  std::visit(load, row.value);
}

void Save(CQuorvelDlg &dlg, platform::ProfileStore &profile, const StoredSetting &row) {
  const auto save = [&](const auto &setting) {
    using Setting = std::decay_t<decltype(setting)>;
    if constexpr (std::is_same_v<Setting, TextSetting>)
      profile.WriteProfileString(Section(row), Key(row), dlg.*setting.member);
    else  // step times go as their 32-bit pattern, so 4294967295 is stored as -1 and comes back
      profile.WriteProfileInt(Section(row), Key(row), static_cast<int>(dlg.*setting.member));
  };
  std::visit(save, row.value);
}

}  // namespace

void CQuorvelDlg::LoadSettings() {
  for (size_t row = 0; row < std::size(kStoredSettings); ++row) {
    if (row == kRowsBeforeCurrentCopies) {
      m_strCurrentFrequency = m_strSingletoneFrequency;
      m_strCurrentAmplitude = m_strSingletoneAmplitude;
    }
    Load(*this, profile_, kStoredSettings[row]);
  }
  EnableDlgItem(IDC_FILESWEEP_START, false);
  UpdateData(false);
}

void CQuorvelDlg::SaveSettings() {
  ReadFields();
  for (const StoredSetting &row : kStoredSettings) Save(*this, profile_, row);
  if (profile_.Flush()) return;
  const QString message = QStringLiteral("The settings could not be saved to %1: %2.");
  AfxMessageBox(message.arg(profile_.FileName(), profile_.ErrorString()), platform::MessageIcon::Error);
}
