#include "quorvel_app.h"

#include "calibration_notice.h"
#include "quorvel_dlg.h"

namespace {

// Why the program ends at start, by what the calibration read showed.
struct DetectionMessage {
  quorvel::Detection detection;
  const char *text;
};
constexpr DetectionMessage kDetectionMessages[] = {
    {quorvel::Detection::kAbsent, "Quorvel not found"},
    {quorvel::Detection::kCalibrationUnread,
     "An instrument answered, but its calibration memory could not be read."},
};

/** DetectInstrument under a notice that says what the wait is for. The notice is on the screen
 *  before the timing starts, so that showing it never counts as time the read took. */
quorvel::Detection DetectInstrumentWithNotice(Instrument &instrument, platform::TickClock &clock) {
  const platform::SplashNotice notice = ShowCalibrationNotice();
  return DetectInstrument(instrument, clock);
}

}  // namespace

quorvel::Detection DetectInstrument(Instrument &instrument, platform::TickClock &clock) {
  const uint32_t t0 = clock.GetTickCount();
  instrument.ReadCalData();
  const uint32_t t1 = clock.GetTickCount();
  return quorvel::DetectionOf(t0, t1);
}

CQuorvelApp::CQuorvelApp(const QuorvelServices &services, platform::TickClock &clock)
    : services_(services), clock_(clock) {}

bool CQuorvelApp::InitInstance() {
  services_.instrument.Initialize();
  const quorvel::Detection detection = DetectInstrumentWithNotice(services_.instrument, clock_);
  for (const DetectionMessage &message : kDetectionMessages) {
    if (message.detection != detection) continue;
    services_.messages.AfxMessageBox(QString::fromUtf8(message.text), platform::MessageIcon::Error);
    exitCode_ = 1;
    return false;
  }
  services_.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  CQuorvelDlg dlg(services_);
  dlg.DoModal();
  return false;
}
