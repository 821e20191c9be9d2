#include "controller/quorvel_app.h"

#include "controller/core/instrument_detection.h"
#include "controller/quorvel_dlg.h"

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
  if (!DetectInstrument(services_.instrument, clock_)) {
    services_.messages.AfxMessageBox(QStringLiteral("Quorvel not found"), platform::MessageIcon::Error);
    exitCode_ = 1;
    return false;
  }
  services_.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  CQuorvelDlg dlg(services_);
  dlg.DoModal();
  return false;
}
