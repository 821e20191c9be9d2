// The instrument that `varnel serve` holds, reached by a real server on the virtual instrument on
// 127.0.0.1: a tone goes out whole and exact, a refusal comes back as the server's error, and a
// lost server or instrument is named, by what answered, until a server takes its place.
#include "served_instrument.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

#include "calibration_image_file.h"
#include "level_prediction.h"
#include "serve_process.h"

namespace {

constexpr int kHardwareMissing = -241;

quorvel::ServerAddress Loopback(quint16 port) { return {"127.0.0.1", port}; }

/** A loopback port that nothing listens on: taken, then given back. */
quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

/** The decoded frames logged since `from`. */
QStringList FramesSince(const ServeProcess &server, size_t from) {
  QStringList frames;
  const std::vector<LoggedFrame> log = server.Frames();
  for (size_t i = from; i < log.size(); ++i) frames << QString::fromStdString(log[i].decoded);
  return frames;
}

/** A service on a loopback port that answers every line with `answer`, on a thread of its own
 *  (the instrument's waits block this one), for one connection. */
class OtherService {
 public:
  explicit OtherService(const char *answer) : answer_(answer) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr *>(&address), length);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OtherService() {
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  quint16 Port() const { return port_; }

 private:
  void Serve() {
    const int connection = accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char byte = 0;
    while (read(connection, &byte, 1) == 1) {
      if (byte == '\n') (void)!write(connection, answer_.data(), answer_.size());
    }
    close(connection);
  }

  std::string answer_;
  int listener_;
  quint16 port_ = 0;
  std::thread thread_;
};

}  // namespace

class ServedInstrumentTest : public QObject {
  Q_OBJECT

 private slots:
  // 2400000010 Hz is 2400000000 as a 32-bit float: only the exact value gives 240000001 steps.
  void aToneGoesOutWholeWithItsExactFrequency() {
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    ServedInstrument instrument(Loopback(server.Port()));
    QCOMPARE(instrument.Initialize(), 0);
    const size_t before = server.Frames().size();

    QCOMPARE(instrument.SetTone({2'400'000'010, -20}), 0);
    const QStringList frames = FramesSince(server, before);
    QCOMPARE(frames.size(), 2);
    QCOMPARE(frames[0], QStringLiteral("FREQ 240000001 2400000010 Hz"));
    QVERIFY2(frames[1].startsWith(u"ATTN "), qPrintable(frames[1]));
  }

  // The server refuses a level its calibration does not reach; the window's tones get the code
  // the device library would choose from the same image, as on this PC's USB.
  void aLevelBeyondReachGetsTheCodeTheLibraryChooses() {
    const sweeplib::ImageBytes image = sweeplib::ReadImageFile(VARNEL_EXAMPLE_IMAGE);
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    ServedInstrument instrument(Loopback(server.Port()));
    QCOMPARE(instrument.Initialize(), 0);

    const sweeplib::Tone tones[] = {{500'000'000, -30},   {500'000'000, 30},  {1'000'000'000, -200},
                                    {4'000'000'000, 200}, {100'000'000, -10}, {4'414'999'990, -25}};
    for (const sweeplib::Tone &tone : tones) {
      const size_t before = server.Frames().size();
      QCOMPARE(instrument.SetTone(tone), 0);
      QVERIFY(instrument.Refusal().isEmpty());
      const int code = sweeplib::PredictLevel(image, tone.hz, tone.dbm).code;
      QCOMPARE(FramesSince(server, before).last(), QStringLiteral("ATTN %1").arg(code));
    }
  }

  // A frequency the server does not tune to is refused unsent: sent, it would be refused while
  // the level in the same message went out at the old frequency.
  void aFrequencyBeyondTheBandIsRefusedUnsent() {
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    ServedInstrument instrument(Loopback(server.Port()));
    QCOMPARE(instrument.Initialize(), 0);
    const size_t before = server.Frames().size();

    for (const int64_t hz : {int64_t{4'415'000'000}, int64_t{-10}}) {
      QCOMPARE(instrument.SetTone({hz, -10}), ServedInstrument::kOutOfBand);
      QCOMPARE(instrument.Refusal(),
               QStringLiteral("varnel serve at 127.0.0.1:%1 tunes 0 to 4414.99999 MHz only; "
                              "nothing was sent.")
                   .arg(server.Port()));
    }
    QCOMPARE(server.Frames().size(), before);
    QCOMPARE(instrument.SetTone({1'000'000'000, -10}), 0);
    QVERIFY(instrument.Refusal().isEmpty());
  }

  void theWayAndTheLocationNameTheServer() {
    ServedInstrument v4(Loopback(5025));
    QCOMPARE(v4.Location(), QStringLiteral("127.0.0.1:5025"));
    QCOMPARE(v4.Way(), QStringLiteral("the connection to varnel serve at 127.0.0.1:5025"));
    ServedInstrument v6({"::1", 5026});
    QCOMPARE(v6.Location(), QStringLiteral("[::1]:5026"));
    QCOMPARE(v6.RetryOffer(), QStringLiteral("Choose Retry to reach varnel serve at [::1]:5026 "
                                             "again and set this tone, or Cancel."));
  }

  void noServerIsNamedWithTheCause() {
    const quint16 port = ClosedPort();
    ServedInstrument instrument(Loopback(port));
    QCOMPARE(instrument.Initialize(), ServedInstrument::kNoAnswer);
    QCOMPARE(instrument.SetTone({1'000'000'000, -10}), ServedInstrument::kNoAnswer);
    const Reopening reopening = instrument.Reopen();
    QVERIFY(!reopening.reached);
    QVERIFY(!reopening.calibrationToRead);
    QCOMPARE(reopening.whyNot, QStringLiteral("No varnel serve answers at 127.0.0.1:%1 (connection "
                                              "refused). Start it there, or check the address, "
                                              "then try again.")
                                   .arg(port));
  }

  // Killed between tones: the next tone finds it gone, Reopen says so, and
  // a server started again on the same port is reached by the next Reopen.
  void aServerKilledAndStartedAgainIsReachedAgain() {
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    const quint16 port = server.Port();
    ServedInstrument instrument(Loopback(port));
    QCOMPARE(instrument.Initialize(), 0);
    QCOMPARE(instrument.SetTone({100'000'000, -10}), 0);

    server.Kill();
    QCOMPARE(instrument.SetTone({101'000'000, -10}), ServedInstrument::kNoAnswer);
    const Reopening away = instrument.Reopen();
    QVERIFY(!away.reached);
    QVERIFY2(away.whyNot.startsWith(
                 QStringLiteral("No varnel serve answers at 127.0.0.1:%1 (connection refused)")
                     .arg(port)),
             qPrintable(away.whyNot));

    QTemporaryDir again;
    ServeProcess restarted(again.path());
    QVERIFY2(restarted.Start(port), qPrintable(restarted.Log()));
    const Reopening back = instrument.Reopen();
    QVERIFY2(back.reached, qPrintable(back.whyNot));
    QVERIFY(!back.calibrationToRead);
    QCOMPARE(instrument.SetTone({101'000'000, -10}), 0);
    QCOMPARE(FramesSince(restarted, 0).first(), QStringLiteral("FREQ 10100000 101000000 Hz"));
  }

  // The instrument unplugs itself at its first frame: the server refuses tones with -241 and
  // says, in its status, that it holds no instrument.
  void aServerWithoutItsInstrumentIsNamedAsSuch() {
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    server.SetEnv(QStringLiteral("VARNEL_SIM_FAULT"), QStringLiteral("unplug-after=0"));
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    ServedInstrument instrument(Loopback(server.Port()));
    QCOMPARE(instrument.Initialize(), 0);

    QCOMPARE(instrument.SetTone({100'000'000, -10}), kHardwareMissing);
    QVERIFY2(
        instrument.Refusal().startsWith(
            QStringLiteral("varnel serve at 127.0.0.1:%1 refused it: -241,").arg(server.Port())),
        qPrintable(instrument.Refusal()));
    const Reopening reopening = instrument.Reopen();
    QVERIFY(!reopening.reached);
    QCOMPARE(reopening.whyNot,
             QStringLiteral("The varnel serve at 127.0.0.1:%1 answers, but holds no instrument: "
                            "its instrument VSIM0001 is away (it refuses tones with -241 "
                            "\"Hardware missing\"). Plug the instrument in again at that PC, where "
                            "the server serves it again as soon as it is back, then try again.")
                 .arg(server.Port()));
  }

  void somethingElseOnThePortIsNamedWithWhatItAnswered() {
    OtherService other("ACME,Widget,1,2\n");
    ServedInstrument instrument(Loopback(other.Port()));
    const Reopening reopening = instrument.Reopen();
    QVERIFY(!reopening.reached);
    QCOMPARE(reopening.whyNot,
             QStringLiteral("Something answers at 127.0.0.1:%1, but not varnel serve: it answered "
                            "\"ACME,Widget,1,2\" to *IDN?.")
                 .arg(other.Port()));
  }
};

QTEST_GUILESS_MAIN(ServedInstrumentTest)
#include "served_instrument_test.moc"
