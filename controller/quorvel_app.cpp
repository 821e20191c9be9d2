#include "quorvel_app.h"

#include "instrument_detection.h"
#include "quorvel_dlg.h"
#include "splash_notice.h"

namespace {

const char kCalibrationNoticeTitle[] = "Quorvel: starting";
const char kCalibrationNoticeText[] =
    "Reading the calibration memory of the instrument (about 5 s)...";

/** DetectInstrument under a notice that says what the wait is for. The notice is on the screen
 *  before the timing starts, so that showing it never counts as time the read took. */
bool DetectInstrumentWithNotice(Instrument &instrument, platform::TickClock &clock) {
  const platform::SplashNotice notice(QString::fromUtf8(kCalibrationNoticeTitle),
                                      QString::fromUtf8(kCalibrationNoticeText));
  return DetectInstrument(instrument, clock);
}

}  // namespace

bool DetectInstrument(Instrument &instrument, platform::TickClock &clock) {
  const uint32_t t0 = clock.GetTickCount();
  instrument.ReadCalData();
  const uint32_t t1 = clock.GetTickCount();
  return quorvel::InstrumentAnswered(t0, t1);
}

CQuorvelApp::CQuorvelApp(const QuorvelServices &services, platform::TickClock &clock)
    : services_(services), clock_(clock) {}

bool CQuorvelApp::InitInstance() {
  services_.instrument.Initialize();
  if (!DetectInstrumentWithNotice(services_.instrument, clock_)) {
    services_.messages.AfxMessageBox(QStringLiteral("Quorvel not found"),
                                     platform::MessageIcon::Error);
    exitCode_ = 1;
    return false;
  }
  services_.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  CQuorvelDlg dlg(services_);
  dlg.DoModal();
  return false;
}
