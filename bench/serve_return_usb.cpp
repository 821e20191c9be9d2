// Benchmark of `varnel serve` finding the instrument again on the emulated bus (tests/ftdi_usb:
// our libftdi1 backend, a umockdev testbed), loopback only: the time from the chip plugged in
// again, whose "add" udev's monitor in the server hears, to the first query that tells it is
// served again (the link-lost bit clear), and to a tone set after that; the saved image is kept
// (--image), so the return is a reopen and the tone set again (35 ms of the instrument's pauses).
// The timed looks are left at the pace the server takes with udev (5 s), so the figures are the
// arrival's. Twice: the chip served alone (--image), then with a second chip served beside it by
// the same server (--config, a line for each), whose arrival look also lists the bus and passes
// the instrument it already holds. The timed look alone is benchmarked on the virtual instrument
// (bench/serve_return.py), where there is no udev.
//
//     cmake --build build/release --target bench_serve_return_usb   (20 returns each, under the
//     preload)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "serve_process.h"
#include "usb_testbed.h"

namespace {

using varnel::ftdi_usb::FtdiChip;
using varnel::ftdi_usb::UsbTestbed;

constexpr int kDefaultCycles = 20;
constexpr char kDescription[] = "Varnel RF source";
constexpr int kLongestWaitMs = 10000;  // far beyond a return; a cycle that takes it failed
const QString kLinkLostBit = QStringLiteral("STAT:QUES:COND?");  // 0 once it is served again
const QString kTone = QStringLiteral("FREQ 300 MHZ;*OPC?;:SYST:ERR?");

/// When the return was seen, in microseconds after the replug: the link-lost bit cleared, and a
/// tone taken after it (its own two frames and the pauses between them included).
struct ReturnTimes {
  qint64 servedUs = -1;
  qint64 toneUs = -1;
};

/// Sets a tone that finds the chip gone (the server marks the link lost at its write).
bool Lose(UsbTestbed &testbed, FtdiChip &chip, ServeClient &client) {
  testbed.Unplug(chip);
  return client.Ask(QStringLiteral("FREQ 200 MHZ;*OPC?;:SYST:ERR?")).startsWith(u"1;-241,");
}

/// Plugs the chip in again and asks until the link-lost bit is clear, then sets a tone.
ReturnTimes Return(UsbTestbed &testbed, FtdiChip &chip, ServeClient &client) {
  QElapsedTimer since;
  since.start();
  testbed.Replug(chip);
  ReturnTimes times;
  while (since.elapsed() < kLongestWaitMs && times.servedUs < 0) {
    if (client.Ask(kLinkLostBit) == u"0") times.servedUs = since.nsecsElapsed() / 1000;
  }
  if (times.servedUs >= 0 && client.Ask(kTone) == QStringLiteral("1;0,\"No error\"")) {
    times.toneUs = since.nsecsElapsed() / 1000;
  }
  return times;
}

void Report(const char *what, std::vector<qint64> micros) {
  std::sort(micros.begin(), micros.end());
  const auto ms = [&](std::size_t at) { return static_cast<double>(micros[at]) / 1000.0; };
  std::printf("  udev add to %s, %zu returns: median %.1f ms, p90 %.1f (min %.1f, max %.1f)\n",
              what, micros.size(), ms(micros.size() / 2), ms(micros.size() * 9 / 10), ms(0),
              ms(micros.size() - 1));
}

/// Points `server` at the testbed's bus, with the default driver and the timed looks at udev's
/// pace.
void OnTheBus(ServeProcess &server, const UsbTestbed &testbed) {
  server.SetEnv(QStringLiteral("VARNEL_D2XX"), QString());  // the default driver
  server.SetEnv(QStringLiteral("UMOCKDEV_DIR"), QString::fromStdString(testbed.RootDir()));
  server.SetEnv(QStringLiteral("VARNEL_SERVE_TIMED_LOOK_S"), QStringLiteral("5"));
}

/// `started`, and when it is not, why, from the log of `server`.
bool Started(ServeProcess &server, bool started) {
  if (!started) std::fprintf(stderr, "varnel serve did not start:\n%s\n", qPrintable(server.Log()));
  return started;
}

/// Loses `chip` and finds it again `cycles` times while `server` serves it on `port`, ends the
/// server, and prints the figures under `title`. \returns false when a return failed.
bool Benchmark(const char *title, UsbTestbed &testbed, FtdiChip &chip, ServeProcess &server,
               quint16 port, int cycles) {
  ServeClient client(port);
  std::vector<qint64> served;
  std::vector<qint64> toned;
  for (int cycle = 0; cycle < cycles; ++cycle) {
    const ReturnTimes times =
        Lose(testbed, chip, client) ? Return(testbed, chip, client) : ReturnTimes{};
    if (times.toneUs < 0) {
      server.Kill();
      std::fprintf(stderr, "%s, cycle %d: the instrument was not served again:\n%s\n", title, cycle,
                   qPrintable(server.Log()));
      return false;
    }
    served.push_back(times.servedUs);
    toned.push_back(times.toneUs);
  }
  server.Kill();  // its whole log is read once it has ended
  std::printf("%s: %lld of %d returns found on udev's arrival\n", title,
              static_cast<long long>(server.Log().count(u"(found on udev's arrival)")), cycles);
  Report("the link-lost bit clear (STAT:QUES:COND? 0)", served);
  Report("a tone set after it answered (FREQ;*OPC?)", toned);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication application(argc, argv);
  const int cycles = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultCycles;
  UsbTestbed testbed;
  if (!UsbTestbed::PreloadActive()) {
    std::fprintf(stderr, "run it with LD_PRELOAD=libumockdev-preload.so\n");
    return 1;
  }
  FtdiChip &chip = testbed.Plug({.serial = "VRN00001", .description = kDescription});
  {
    QTemporaryDir folder;
    ServeProcess alone(folder.path());
    OnTheBus(alone, testbed);
    if (!Started(alone, alone.Start()) ||
        !Benchmark("one instrument served", testbed, chip, alone, alone.Port(), cycles)) {
      return 1;
    }
  }
  // Plugged in only now: the server above, given --image, serves the first device listed.
  testbed.Plug({.serial = "VRN00002", .description = kDescription});
  QTemporaryDir folder;
  ServeProcess both(folder.path());
  OnTheBus(both, testbed);
  if (!Started(both, both.StartForEach({QStringLiteral("VRN00001"), QStringLiteral("VRN00002")}))) {
    return 1;
  }
  const bool returned = Benchmark("two instruments served, VRN00002 beside it", testbed, chip, both,
                                  both.PortOf(QStringLiteral("VRN00001")), cycles);
  return returned ? 0 : 1;
}
