// CQuorvelDlg, the window itself: construction, OnInitDialog and SetStartupTone, the event tables
// and their dispatch (OnCommand, OnTimer, OnSysCommand), the ways it ends (OnClose, OnOK,
// OnCancel), ReadFields and DoDataExchange. Its handlers are in sweeps.cpp (Apply and the stepped
// sweeps), file_sweep.cpp (the file sweep), tone.cpp (setting a tone) and settings.cpp (the
// stored fields); its fields are described in quorvel_dlg_fields.cpp.
#include "quorvel_dlg.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <variant>

#include "about_dlg.h"
#include "quorvel_dlg_fields.h"
#include "resource.h"

QString CQuorvelDlg::FromFieldText(const std::string &text) { return QString::fromStdString(text); }

QString CQuorvelDlg::FromFileBytes(const std::string &bytes) { return QString::fromLatin1(bytes); }

std::span<const platform::ExchangeEntry<CQuorvelDlg>> CQuorvelDlg::ExchangeOrder() {
  return QuorvelExchangeOrder();
}

// Clicks of Apply, the three Start buttons and Open....
std::span<const CQuorvelDlg::ClickEntry> CQuorvelDlg::ClickTable() {
  static constexpr ClickEntry kClicks[] = {
      {IDC_SINGLETONE_APPLY, &CQuorvelDlg::OnBnClickedSingletoneApply},
      {IDC_FREQSWEEP_START, &CQuorvelDlg::OnBnClickedFreqsweepStart},
      {IDC_AMPLSWEEP_START, &CQuorvelDlg::OnBnClickedAmplsweepStart},
      {IDC_FILESWEEP_OPEN, &CQuorvelDlg::OnBnClickedFilesweepOpen},
      {IDC_FILESWEEP_START, &CQuorvelDlg::OnBnClickedFilesweepStart},
  };
  return kClicks;
}

// The three sweeps: timer, tick, stop routine, Start button and its member, step time, texts.
std::span<const CQuorvelDlg::SweepRow> CQuorvelDlg::SweepTable() {
  static constexpr SweepRow kSweeps[] = {
      {kFreqsweepTimerId, &CQuorvelDlg::FreqsweepOnTimer, &CQuorvelDlg::StopFreqsweep,
       IDC_FREQSWEEP_START, &CQuorvelDlg::m_bFreqsweepStart, &CQuorvelDlg::m_nFreqsweepStepTime,
       FromFieldText},
      {kAmplsweepTimerId, &CQuorvelDlg::AmplsweepOnTimer, &CQuorvelDlg::StopAmplsweep,
       IDC_AMPLSWEEP_START, &CQuorvelDlg::m_bAmplsweepStart, &CQuorvelDlg::m_nAmplsweepStepTime,
       FromFieldText},
      {kFilesweepTimerId, &CQuorvelDlg::FilesweepOnTimer, &CQuorvelDlg::StopFilesweep,
       IDC_FILESWEEP_START, &CQuorvelDlg::m_bFilesweepStart, &CQuorvelDlg::m_nFilesweepStepTime,
       FromFileBytes},
  };
  return kSweeps;
}

const CQuorvelDlg::SweepRow *CQuorvelDlg::SweepOf(unsigned timerId) {
  for (const SweepRow &sweep : SweepTable()) {
    if (sweep.timerId == timerId) return &sweep;
  }
  return nullptr;
}

CQuorvelDlg::CQuorvelDlg(const QuorvelServices &services, QWidget *parent)
    : Dialog(QuorvelDialogTemplate(), services.messages, parent),
      m_hIcon(QString::fromUtf8(kProgramIconPath)),
      instrument_(services.instrument),
      profile_(services.profile),
      messages_(services.messages),
      files_(services.files) {}

CQuorvelDlg::~CQuorvelDlg() = default;

bool CQuorvelDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  // An instrument elsewhere is named where the window's name is, so that a window on a served
  // instrument is never taken for one on this PC's.
  if (const QString location = instrument_.Location(); !location.isEmpty())
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + location);
  const QString aboutMenu = QString::fromUtf8(kAboutMenuText);
  if (GetSystemMenu() && !aboutMenu.isEmpty()) {
    AppendSystemMenuSeparator();
    AppendSystemMenuItem(IDM_ABOUTBOX, aboutMenu);
  }
  setWindowIcon(m_hIcon);
  LoadSettings();
  SetStartupTone();
  return true;
}

void CQuorvelDlg::SetStartupTone() {
  const sweeplib::Tone tone = sweeplib::ToneOf(m_strSingletoneFrequency.toStdString(),
                                               m_strSingletoneAmplitude.toStdString());
  const ReachedTone shown{m_strCurrentFrequency, m_strCurrentAmplitude};
  if (TrySetTone(tone, kNoSweep)) return;
  // The window is not on the screen yet: the box follows as soon as it is.
  QTimer::singleShot(0, this, [this, tone, shown] { OfferReconnect(tone, shown); });
}

bool CQuorvelDlg::ReadFields() {
  const QScopedValueRollback reading(readingFields_, true);
  return UpdateData(true);
}

bool CQuorvelDlg::FieldUnreadBefore(int id) const {
  for (const platform::ExchangeEntry<CQuorvelDlg> &entry : ExchangeOrder()) {
    const int entryId = std::visit([](const auto &row) { return row.id; }, entry);
    if (entryId == id) return false;
    if (IsFieldUnread(entryId)) return true;
  }
  return false;
}

void CQuorvelDlg::DoDataExchange(platform::CDataExchange *pDX) {
  Dialog::DoDataExchange(pDX);
  platform::ExchangeInOrder(pDX, *this, ExchangeOrder());
}

void CQuorvelDlg::OnCommand(int id) {
  for (const ClickEntry &entry : ClickTable()) {
    if (entry.id == id) {
      (this->*entry.handler)();
      return;
    }
  }
  Dialog::OnCommand(id);
}

void CQuorvelDlg::OnTimer(unsigned id) {
  if (const SweepRow *sweep = SweepOf(id)) (this->*sweep->tick)();
  Dialog::OnTimer(id);
}

void CQuorvelDlg::OnSysCommand(unsigned id, intptr_t param) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CAboutDlg about(messages_, this);
    about.DoModal();
    return;
  }
  Dialog::OnSysCommand(id, param);
}

void CQuorvelDlg::OnClose() {
  if (m_nTimerId != 0) {
    KillTimer(m_nTimerId);
    m_nTimerId = 0;
  }
  SaveSettings();
  EndDialog(platform::IDCANCEL);
}

void CQuorvelDlg::OnOK() {
  // The values the user typed would be lost without the close command's save; a read that fails
  // keeps the window open so that the field can be corrected.
  if (ReadFields()) OnClose();
}

void CQuorvelDlg::OnCancel() { OnClose(); }
