// The single tone and the two stepped sweeps. A running sweep keeps its position in the text of
// its Current field: each tick reads that text back, adds the step and writes the new value.
#include "controller/core/sweep_step.h"
#include "controller/core/text_conversion.h"
#include "controller/quorvel_dlg.h"
#include "controller/resource.h"

namespace {

// The Start buttons of the three sweeps. While one sweep runs, Apply and the other two are
// disabled, so that only that sweep's own Start button can stop it.
constexpr int kStartButtons[] = {IDC_FREQSWEEP_START, IDC_AMPLSWEEP_START, IDC_FILESWEEP_START};

int64_t Hz(const QString &mhzText) { return quorvel::FrequencyTextToHz(mhzText.toStdString()); }

int32_t Dbm(const QString &dbmText) { return quorvel::AmplitudeTextToDbm(dbmText.toStdString()); }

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

void CQuorvelDlg::OnBnClickedSingletoneApply() {
  ReadFields();
  m_strCurrentAmplitude = m_strSingletoneAmplitude;
  m_strCurrentFrequency = m_strSingletoneFrequency;
  if (!SetCurrentTone(Hz(m_strSingletoneFrequency), Dbm(m_strSingletoneAmplitude), kNoSweep)) return;
  UpdateData(false);
}

void CQuorvelDlg::OnBnClickedFreqsweepStart() {
  ReadFields();
  if (!m_bFreqsweepStart) {
    StopFreqsweep();
    return;
  }
  m_strCurrentFrequency = m_strFreqsweepStartFrequency;
  m_strCurrentAmplitude = m_strFreqsweepAmplitude;
  freqsweepPosition_.Reset();
  if (!SetCurrentTone(Hz(m_strFreqsweepStartFrequency), Dbm(m_strFreqsweepAmplitude), kFreqsweepTimerId))
    return;
  m_nTimerId = SetTimer(kFreqsweepTimerId, m_nFreqsweepStepTime);
  ShowSweepRunning(IDC_FREQSWEEP_START);
  UpdateData(false);
}

void CQuorvelDlg::FreqsweepOnTimer() {
  if (readingFields_) return;  // the box of a failed read is up
  ReadFields();
  const auto tick = quorvel::NextSteppedTick(freqsweepPosition_.Hz(m_strCurrentFrequency.toStdString()),
                                             Hz(m_strFreqsweepStepFrequency),
                                             Hz(m_strFreqsweepStopFrequency), m_bFreqsweepLoop != 0);
  switch (tick.action) {
    case quorvel::SweepAction::kSetNext:
      m_strCurrentFrequency = QString::fromStdString(freqsweepPosition_.MoveTo(tick.next));
      if (!SetCurrentTone(tick.next, Dbm(m_strFreqsweepAmplitude), kFreqsweepTimerId)) return;
      break;
    case quorvel::SweepAction::kWrapToStart:
      m_strCurrentFrequency = m_strFreqsweepStartFrequency;
      freqsweepPosition_.Reset();
      if (!SetCurrentTone(Hz(m_strFreqsweepStartFrequency), Dbm(m_strFreqsweepAmplitude), kFreqsweepTimerId))
        return;
      break;
    case quorvel::SweepAction::kStop:
      StopFreqsweep();
      m_bFreqsweepStart = 0;
      break;
  }
  UpdateData(false);
}

void CQuorvelDlg::StopFreqsweep() {
  KillTimer(m_nTimerId);
  m_nTimerId = 0;
  ShowSweepStopped(IDC_FREQSWEEP_START);
}

void CQuorvelDlg::OnBnClickedAmplsweepStart() {
  ReadFields();
  if (!m_bAmplsweepStart) {
    StopAmplsweep();
    return;
  }
  m_strCurrentAmplitude = m_strAmplsweepStartAmplitude;
  m_strCurrentFrequency = m_strAmplsweepFrequency;
  if (!SetCurrentTone(Hz(m_strAmplsweepFrequency), Dbm(m_strAmplsweepStartAmplitude), kAmplsweepTimerId))
    return;
  m_nTimerId = SetTimer(kAmplsweepTimerId, m_nAmplsweepStepTime);
  ShowSweepRunning(IDC_AMPLSWEEP_START);
  UpdateData(false);
}

void CQuorvelDlg::AmplsweepOnTimer() {
  if (readingFields_) return;  // the box of a failed read is up
  ReadFields();
  const auto tick = quorvel::NextSteppedTick(Dbm(m_strCurrentAmplitude), Dbm(m_strAmplsweepStepAmplitude),
                                             Dbm(m_strAmplsweepStopAmplitude), m_bAmplsweepLoop != 0);
  switch (tick.action) {
    case quorvel::SweepAction::kSetNext:
      m_strCurrentAmplitude = QString::fromStdString(quorvel::FormatAmplitudeDbm(tick.next));
      if (!SetCurrentTone(Hz(m_strAmplsweepFrequency), tick.next, kAmplsweepTimerId)) return;
      break;
    case quorvel::SweepAction::kWrapToStart:
      m_strCurrentAmplitude = m_strAmplsweepStartAmplitude;
      if (!SetCurrentTone(Hz(m_strAmplsweepFrequency), Dbm(m_strAmplsweepStartAmplitude), kAmplsweepTimerId))
        return;
      break;
    case quorvel::SweepAction::kStop:
      StopAmplsweep();
      m_bAmplsweepStart = 0;
      break;
  }
  UpdateData(false);
}

void CQuorvelDlg::StopAmplsweep() {
  KillTimer(m_nTimerId);
  m_nTimerId = 0;
  ShowSweepStopped(IDC_AMPLSWEEP_START);
}
