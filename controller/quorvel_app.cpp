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

const char kServedNotFound[] = "Quorvel not found: %1";
const char kLocalServerOffer[] =
    "No instrument answers on the USB of this PC, but the varnel serve at %1 serves one: it holds "
    "the instrument, so that no other program can open it.\n\nUse the instrument through that "
    "server?";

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

CQuorvelApp::CQuorvelApp(const QuorvelServices &services, platform::TickClock &clock,
                         Instrument *localServer)
    : services_(services), clock_(clock), localServer_(localServer) {}

bool CQuorvelApp::InitInstance() {
  Instrument &given = services_.instrument;
  Instrument *reached = given.Location().isEmpty() ? StartOnUsb() : StartServed(given);
  if (reached == nullptr) {
    exitCode_ = 1;
    return false;
  }
  services_.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  CQuorvelDlg dlg({*reached, services_.messages, services_.profile, services_.files});
  dlg.DoModal();
  return false;
}

Instrument *CQuorvelApp::StartOnUsb() {
  services_.instrument.Initialize();
  const quorvel::Detection detection = DetectInstrumentWithNotice(services_.instrument, clock_);
  if (detection == quorvel::Detection::kAnswered) return &services_.instrument;
  if (detection == quorvel::Detection::kAbsent && LocalServerTaken()) return localServer_;
  for (const DetectionMessage &message : kDetectionMessages) {
    if (message.detection != detection) continue;
    services_.messages.AfxMessageBox(QString::fromUtf8(message.text), platform::MessageIcon::Error);
  }
  return nullptr;
}

// The server keeps the calibration of the instrument it holds: there is nothing to read here.
Instrument *CQuorvelApp::StartServed(Instrument &served) {
  const Reopening reached = served.Reopen();
  if (reached.reached) return &served;
  QString why = reached.whyNot;
  if (!why.isEmpty()) why[0] = why[0].toLower();
  services_.messages.AfxMessageBox(QString::fromUtf8(kServedNotFound).arg(why),
                                   platform::MessageIcon::Error);
  return nullptr;
}

// After No the program ends as it would have without a server: "Quorvel not found".
bool CQuorvelApp::LocalServerTaken() {
  if (localServer_ == nullptr || !localServer_->Reopen().reached) return false;
  const QString offer = QString::fromUtf8(kLocalServerOffer).arg(localServer_->Location());
  return services_.messages.AfxYesNoBox(offer, platform::MessageIcon::Question) == platform::IDYES;
}
