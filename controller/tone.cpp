// CQuorvelDlg, setting a tone: ApplyTone, TrySetTone, SetCurrentTone, RefusedToneMessage.
// Every tone the window sets goes through here: the start-up tone, Apply, a sweep's Start, its
// ticks and wraps, the file sweep's entries. The library refuses a tone (result not 0) when a
// write to the instrument failed, or when the calibration memory was never read whole, since it
// cannot then choose a level. A refused tone stops the sweep that set it and leaves the Current
// fields on the last tone the instrument did get, so that the window never shows a tone as set
// that was not. The message always offers Retry: the window cannot tell a lost way to the
// instrument from a calibration read that did not complete, and reaching the instrument again
// (which reopens a lost link), reading its calibration and setting the tone again repairs both.
#include "calibration_notice.h"
#include "quorvel_dlg.h"

namespace {

// The likely cause, by whether any tone has reached the instrument in this run: once one has, the
// calibration was read whole, so only the way to the instrument can have failed. %3 is that way.
const char kRefusedToneAfterOthers[] = "Could not set %1 MHz at %2 dBm: %3 was lost.";
const char kRefusedToneBeforeAny[] =
    "Could not set %1 MHz at %2 dBm: the calibration memory of the instrument could not be read at "
    "start, or %3 was lost.";

// The instrument's side said why: the way to it is not the cause.
const char kRefusedToneBy[] = "Could not set %1 MHz at %2 dBm: %3";
const char kNotReached[] = "Could not reconnect: ";

/** Whole Hz as MHz without trailing zeros: "100.5", "0.000001", "500". */
QString MhzText(int64_t hz) {
  QString text = QString::number(static_cast<double>(hz) / 1e6, 'f', 6);
  while (text.endsWith(u'0')) text.chop(1);
  if (text.endsWith(u'.')) text.chop(1);
  return text;
}

}  // namespace

int CQuorvelDlg::ApplyTone(sweeplib::Tone tone) { return instrument_.SetTone(tone); }

bool CQuorvelDlg::TrySetTone(sweeplib::Tone tone, unsigned sweepTimerId) {
  if (ApplyTone(tone) == 0) {
    reachedTone_ = ReachedTone{m_strCurrentFrequency, m_strCurrentAmplitude};
    return true;
  }
  if (const SweepRow *sweep = SweepOf(sweepTimerId)) {
    (this->*sweep->stop)();
    this->*sweep->startMember = 0;
  }
  m_strCurrentFrequency = reachedTone_ ? reachedTone_->frequency : QString();
  m_strCurrentAmplitude = reachedTone_ ? reachedTone_->amplitude : QString();
  UpdateData(false);
  return false;
}

bool CQuorvelDlg::SetCurrentTone(sweeplib::Tone tone, unsigned sweepTimerId) {
  const ReachedTone shown{m_strCurrentFrequency, m_strCurrentAmplitude};
  if (TrySetTone(tone, sweepTimerId)) return true;
  OfferReconnect(tone, shown);
  return false;
}

void CQuorvelDlg::OfferReconnect(sweeplib::Tone tone, const ReachedTone &shown) {
  const QString offer =
      RefusedToneMessage(tone) + QStringLiteral("\n\n") + instrument_.RetryOffer();
  if (AfxRetryCancelBox(offer, platform::MessageIcon::Error) != platform::IDRETRY) return;
  const Reopening reopening = instrument_.Reopen();
  if (!reopening.reached) {
    AfxMessageBox(QString::fromUtf8(kNotReached) + reopening.whyNot, platform::MessageIcon::Error);
    return;
  }
  if (reopening.calibrationToRead) {
    const platform::SplashNotice notice = ShowCalibrationNotice();
    instrument_.ReadCalData();
  }
  m_strCurrentFrequency = shown.frequency;
  m_strCurrentAmplitude = shown.amplitude;
  if (SetCurrentTone(tone, kNoSweep)) UpdateData(false);
}

QString CQuorvelDlg::RefusedToneMessage(sweeplib::Tone tone) const {
  const QString refusal = instrument_.Refusal();
  const char *message = !refusal.isEmpty() ? kRefusedToneBy
                        : reachedTone_     ? kRefusedToneAfterOthers
                                           : kRefusedToneBeforeAny;
  // One pass, so that a % in the way or the refusal is not taken for a place marker.
  return QString::fromUtf8(message).arg(MhzText(tone.hz), QString::number(tone.dbm),
                                        refusal.isEmpty() ? instrument_.Way() : refusal);
}
