// CQuorvelDlg, the file sweep: OnBnClickedFilesweepOpen, LoadSweepList,
// OnBnClickedFilesweepStart, FilesweepOnTimer, StopFilesweep.
// Open... loads a sweep list file, Start plays its entries one per tick. Entry texts are the file's
// bytes (ISO 8859-1): they are shown one character per byte and converted as bytes.
#include <QFile>

#include "quorvel_dlg.h"
#include "resource.h"
#include "sweep_engine.h"

void CQuorvelDlg::OnBnClickedFilesweepOpen() {
  ReadFields();
  // A running sweep goes on ticking while the user chooses, and while a load error is shown.
  const platform::ChosenFile chosen = files_.ChooseFileToOpen(this);
  if (!chosen.confirmed) return;
  if (!LoadSweepList(chosen.path)) return;
  m_strFileName = chosen.name;
  // While a frequency or amplitude sweep runs, its stop enables the file sweep's Start: the
  // timer slot holds one sweep at a time.
  if (!SteppedSweepRunning()) EnableDlgItem(IDC_FILESWEEP_START, true);
  UpdateData(false);
}

bool CQuorvelDlg::LoadSweepList(const QString &path) {
  // Read into a fresh list, so that a failed load leaves the list that plays as it was.
  sweeplib::SweepListLoad load = sweeplib::LoadSweepListFile(QFile::encodeName(path).toStdString());
  if (load.error != sweeplib::SweepListError::kNone) {
    const std::string message = sweeplib::SweepListLoadMessage(load, path.toStdString());
    AfxMessageBox(QString::fromStdString(message), platform::MessageIcon::Error);
    return false;
  }
  m_SweepList = std::move(load.entries);
  return !m_SweepList.empty();
}

void CQuorvelDlg::OnBnClickedFilesweepStart() {
  ReadFields();
  if (m_SweepList.empty()) {
    AfxMessageBox(QStringLiteral("Please load the correct file"), platform::MessageIcon::Error);
    m_bFilesweepStart = 0;  // the click pushed the button in; nothing started
    UpdateData(false);
    return;
  }
  if (!StartClickStarts(kFilesweepTimerId)) return;
  sweeplib::CurrentTexts current;
  const sweeplib::SweepStep start = sweeplib::FileSweep::Start(m_SweepList, m_nSweepIndex, current);
  StartSweep(start, current, kFilesweepTimerId);
}

void CQuorvelDlg::FilesweepOnTimer() {
  if (readingFields_) return;  // the box of a failed read is up
  ReadFields();
  sweeplib::CurrentTexts current;
  const sweeplib::SweepStep step =
      sweeplib::FileSweep::Tick(m_SweepList, m_bFilesweepLoop != 0, m_nSweepIndex, current);
  TakeSweepStep(step, current, kFilesweepTimerId);
}

void CQuorvelDlg::StopFilesweep() {
  KillTimer(m_nTimerId);
  m_nTimerId = 0;
  ShowSweepStopped(IDC_FILESWEEP_START);
}
