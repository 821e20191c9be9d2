// CQuorvelDlg, the single tone and the stepped sweeps: OnBnClickedSingletoneApply,
// OnBnClickedFreqsweepStart, FreqsweepOnTimer, StopFreqsweep, OnBnClickedAmplsweepStart,
// AmplsweepOnTimer, StopAmplsweep; and what every sweep does at its start and its ticks
// (StartSweep, TakeSweepStep, ShowSweepRunning, ShowSweepStopped).
// Each handler reads the fields, asks the sweep engine for the tone, sets it and writes the
// fields; a stepped sweep keeps its position in the text of its Current field.
#include "quorvel_dlg.h"
#include "resource.h"
#include "sweep_engine.h"

namespace {

// The Start buttons of the three sweeps. While one sweep runs, Apply and the other two are
// disabled, so that only that sweep's own Start button can stop it.
constexpr int kStartButtons[] = {IDC_FREQSWEEP_START, IDC_AMPLSWEEP_START, IDC_FILESWEEP_START};

const char kNoTimer[] =
    "The sweep could not start: no timer could be created for its step time of %1 ms.";

std::string Utf8(const QString &text) { return text.toStdString(); }

}  // namespace

void CQuorvelDlg::ShowSweepRunning(int startButton) {
  SetDlgItemText(startButton, QStringLiteral("Stop"));
  EnableDlgItem(IDC_SINGLETONE_APPLY, false);
  for (const int button : kStartButtons) {
    if (button != startButton) EnableDlgItem(button, false);
  }
}

void CQuorvelDlg::ShowSweepStopped(int startButton) {
  SetDlgItemText(startButton, QStringLiteral("Start"));
  EnableDlgItem(IDC_SINGLETONE_APPLY, true);
  for (const int button : kStartButtons) {
    if (button == startButton) continue;
    // The file sweep can only start once a sweep list is loaded.
    EnableDlgItem(button, button != IDC_FILESWEEP_START || !m_SweepList.empty());
  }
}

bool CQuorvelDlg::SteppedSweepRunning() const {
  return m_nTimerId == kFreqsweepTimerId || m_nTimerId == kAmplsweepTimerId;
}

sweeplib::SteppedSweepTexts CQuorvelDlg::FreqsweepTexts() const {
  return {Utf8(m_strFreqsweepStartFrequency), Utf8(m_strFreqsweepStopFrequency),
          Utf8(m_strFreqsweepStepFrequency), Utf8(m_strFreqsweepAmplitude), m_bFreqsweepLoop != 0};
}

sweeplib::SteppedSweepTexts CQuorvelDlg::AmplsweepTexts() const {
  return {Utf8(m_strAmplsweepStartAmplitude), Utf8(m_strAmplsweepStopAmplitude),
          Utf8(m_strAmplsweepStepAmplitude), Utf8(m_strAmplsweepFrequency), m_bAmplsweepLoop != 0};
}

sweeplib::CurrentTexts CQuorvelDlg::CurrentFieldTexts() const {
  return {Utf8(m_strCurrentFrequency), Utf8(m_strCurrentAmplitude)};
}

void CQuorvelDlg::ShowCurrent(const sweeplib::CurrentTexts &current,
                              QString (*showText)(const std::string &)) {
  m_strCurrentFrequency = showText(current.frequency);
  m_strCurrentAmplitude = showText(current.amplitude);
}

void CQuorvelDlg::StartSweep(const sweeplib::SweepStep &start,
                             const sweeplib::CurrentTexts &current, unsigned timerId) {
  const SweepRow &sweep = *SweepOf(timerId);
  ShowCurrent(current, sweep.showText);
  if (!SetCurrentTone(start.tone, timerId)) return;
  m_nTimerId = SetTimer(timerId, this->*sweep.stepTime);
  if (m_nTimerId == 0) {
    // Without a timer no tick would ever come, and a button showing "Stop" would be a lie.
    this->*sweep.startMember = 0;
    UpdateData(false);
    AfxMessageBox(QString::fromUtf8(kNoTimer).arg(this->*sweep.stepTime),
                  platform::MessageIcon::Error);
    return;
  }
  ShowSweepRunning(sweep.startButton);
  UpdateData(false);
}

bool CQuorvelDlg::StartClickStarts(unsigned timerId) {
  const SweepRow &sweep = *SweepOf(timerId);
  if (!(this->*sweep.startMember)) {
    (this->*sweep.stop)();
    return false;
  }
  // A field that did not read holds back every sweep whose button comes after it in the exchange
  // order, its own group's included: its message has taken the focus there, to be put right
  // first. A field after the button has no part in what this sweep starts with, so it starts.
  if (!FieldUnreadBefore(sweep.startButton)) return true;
  // Nothing starts, and the button the click pushed in comes out again.
  this->*sweep.startMember = 0;
  CheckDlgButton(sweep.startButton, 0);
  return false;
}

void CQuorvelDlg::TakeSweepStep(const sweeplib::SweepStep &step,
                                const sweeplib::CurrentTexts &current, unsigned timerId) {
  const SweepRow &sweep = *SweepOf(timerId);
  if (step.action == sweeplib::SweepAction::kStop) {
    (this->*sweep.stop)();
    this->*sweep.startMember = 0;
  } else {
    ShowCurrent(current, sweep.showText);
    if (!SetCurrentTone(step.tone, timerId)) return;
  }
  UpdateData(false);
}

void CQuorvelDlg::OnBnClickedSingletoneApply() {
  ReadFields();
  sweeplib::CurrentTexts current;
  const sweeplib::Tone tone =
      sweeplib::SingleTone(Utf8(m_strSingletoneFrequency), Utf8(m_strSingletoneAmplitude), current);
  ShowCurrent(current, FromFieldText);
  if (!SetCurrentTone(tone, kNoSweep)) return;
  UpdateData(false);
}

void CQuorvelDlg::OnBnClickedFreqsweepStart() {
  ReadFields();
  if (!StartClickStarts(kFreqsweepTimerId)) return;
  sweeplib::CurrentTexts current;
  StartSweep(freqsweep_.Start(FreqsweepTexts(), current), current, kFreqsweepTimerId);
}

void CQuorvelDlg::FreqsweepOnTimer() {
  if (readingFields_) return;  // the box of a failed read is up
  ReadFields();
  sweeplib::CurrentTexts current = CurrentFieldTexts();
  TakeSweepStep(freqsweep_.Tick(FreqsweepTexts(), current), current, kFreqsweepTimerId);
}

void CQuorvelDlg::StopFreqsweep() {
  KillTimer(m_nTimerId);
  m_nTimerId = 0;
  ShowSweepStopped(IDC_FREQSWEEP_START);
}

void CQuorvelDlg::OnBnClickedAmplsweepStart() {
  ReadFields();
  if (!StartClickStarts(kAmplsweepTimerId)) return;
  sweeplib::CurrentTexts current;
  StartSweep(sweeplib::AmplitudeSweep::Start(AmplsweepTexts(), current), current,
             kAmplsweepTimerId);
}

void CQuorvelDlg::AmplsweepOnTimer() {
  if (readingFields_) return;  // the box of a failed read is up
  ReadFields();
  sweeplib::CurrentTexts current = CurrentFieldTexts();
  TakeSweepStep(sweeplib::AmplitudeSweep::Tick(AmplsweepTexts(), current), current,
                kAmplsweepTimerId);
}

void CQuorvelDlg::StopAmplsweep() {
  KillTimer(m_nTimerId);
  m_nTimerId = 0;
  ShowSweepStopped(IDC_AMPLSWEEP_START);
}
