// Start-up with an instrument that `varnel serve` holds, against a real server on the virtual
// instrument on 127.0.0.1: with --connect the server is checked in place of the calibration read,
// and what kept it from being reached ends the program with "Quorvel not found" and why; without
// --connect, a USB that gives no instrument leads to the offer of the server on this PC.
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "quorvel_app.h"
#include "serve_process.h"
#include "served_instrument.h"
#include "window_fixture.h"

namespace {

const char kUsbNotFound[] = "Quorvel not found";

quorvel::ServerAddress Loopback(quint16 port) { return {"127.0.0.1", port}; }

quint16 ClosedPort() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

/** Closes the main window as soon as it is shown, noting its title. */
class MainWindowCloser {
 public:
  MainWindowCloser() {
    QObject::connect(&poll_, &QTimer::timeout, [this] {
      for (QWidget *window : VisibleWindows()) {
        if (!window->windowTitle().startsWith(u"Quorvel")) continue;
        title = window->windowTitle();
        window->close();
      }
    });
    poll_.start(5);
  }
  QString title;

 private:
  QTimer poll_;
};

/** The decoded frames the server's instrument received. */
QStringList Frames(const ServeProcess &server) {
  QStringList frames;
  for (const LoggedFrame &frame : server.Frames()) frames << QString::fromStdString(frame.decoded);
  return frames;
}

QStringList Texts(const RecordingMessageBoxes &messages) {
  QStringList texts;
  for (const RecordingMessageBoxes::Shown &box : messages.shown) texts << box.text;
  return texts;
}

}  // namespace

class ServedStartupTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { QTRY_VERIFY2(VisibleWindows().isEmpty(), "a window was left open"); }

  // The window's title names the server; the stored tone (the default 500 MHz at -10 dBm) goes
  // out through it, and nothing reads a calibration.
  void withAServerTheWindowRunsOnItsInstrument() {
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    WindowFixture fixture;
    ServedInstrument served(Loopback(server.Port()));
    FakeClock clock;
    MainWindowCloser closer;
    CQuorvelApp app({served, fixture.messages, fixture.profile, fixture.files}, clock);
    QVERIFY(!app.InitInstance());
    QCOMPARE(app.ExitCode(), 0);
    QCOMPARE(closer.title, QStringLiteral("Quorvel - 127.0.0.1:%1").arg(server.Port()));
    QVERIFY(fixture.messages.shown.empty());
    QCOMPARE(Frames(server).first(), QStringLiteral("FREQ 50000000 500000000 Hz"));
    QVERIFY(!Frames(server).join(u' ').contains(u"READ"));
  }

  void whatKeptTheServerFromBeingReachedEndsTheProgram_data() {
    QTest::addColumn<QString>("fault");  // of the server's instrument; none: no server
    QTest::addColumn<QString>("message");
    QTest::newRow("no server") << QString()
                               << "Quorvel not found: no varnel serve answers at "
                                  "127.0.0.1:%1 (connection refused). Start it "
                                  "there, or check the address, then try again.";
    // The instrument unplugs itself at its first frame, after which the server holds none.
    QTest::newRow("no instrument")
        << "unplug-after=0"
        << "Quorvel not found: the varnel serve at 127.0.0.1:%1 answers, but holds no "
           "instrument: its instrument VSIM0001 is away (it refuses tones with -241 \"Hardware "
           "missing\"). Plug the instrument in again at that PC, where the server serves it "
           "again as soon as it is back, then try again.";
  }
  void whatKeptTheServerFromBeingReachedEndsTheProgram() {
    QFETCH(QString, fault);
    QFETCH(QString, message);
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    quint16 port = ClosedPort();
    if (!fault.isEmpty()) {
      server.SetEnv(QStringLiteral("VARNEL_SIM_FAULT"), fault);
      QVERIFY2(server.Start(), qPrintable(server.Log()));
      port = server.Port();
      // Another client's tone finds the instrument gone.
      ServedInstrument other(Loopback(port));
      QCOMPARE(other.Initialize(), 0);
      QCOMPARE(other.SetTone({500'000'000, -10}), -241);
    }
    WindowFixture fixture;
    ServedInstrument served(Loopback(port));
    FakeClock clock;
    CQuorvelApp app({served, fixture.messages, fixture.profile, fixture.files}, clock);
    QVERIFY(!app.InitInstance());
    QCOMPARE(app.ExitCode(), 1);
    QCOMPARE(Texts(fixture.messages), QStringList{message.arg(port)});
    QCOMPARE(fixture.messages.shown[0].icon, platform::MessageIcon::Error);
    QVERIFY2(!QFile::exists(fixture.SettingsPath()), "the settings were touched");
  }

  // The USB fake's calibration read takes no time: no instrument answers there.
  void aServerOnThisPcIsOfferedWhenTheUsbGivesNone_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("Yes: the window runs on the served instrument") << platform::IDYES << 0;
    QTest::newRow("No: not found, as without a server") << platform::IDNO << 1;
  }
  void aServerOnThisPcIsOfferedWhenTheUsbGivesNone() {
    QFETCH(int, answer);
    QFETCH(int, exitCode);
    QTemporaryDir folder;
    ServeProcess server(folder.path());
    QVERIFY2(server.Start(), qPrintable(server.Log()));
    WindowFixture fixture;
    fixture.messages.answers = {answer};
    ServedInstrument localServer(Loopback(server.Port()));
    FakeClock clock;
    MainWindowCloser closer;
    CQuorvelApp app(fixture.Services(), clock, &localServer);
    QVERIFY(!app.InitInstance());
    QCOMPARE(app.ExitCode(), exitCode);

    QVERIFY(!fixture.messages.shown.empty());
    const RecordingMessageBoxes::Shown &offer = fixture.messages.shown[0];
    QVERIFY(offer.yesNo);
    QCOMPARE(offer.text,
             QStringLiteral("No instrument answers on the USB of this PC, but the varnel serve at "
                            "127.0.0.1:%1 serves one: it holds the instrument, so that no other "
                            "program can open it.\n\nUse the instrument through that server?")
                 .arg(server.Port()));
    const bool used = answer == platform::IDYES;
    QCOMPARE(fixture.messages.shown.size(), size_t{used ? 1u : 2u});
    if (!used) QCOMPARE(fixture.messages.shown[1].text, QString::fromUtf8(kUsbNotFound));
    QCOMPARE(closer.title,
             used ? QStringLiteral("Quorvel - 127.0.0.1:%1").arg(server.Port()) : QString());
    QCOMPARE(Frames(server).isEmpty(), !used);
    QVERIFY2(fixture.instrument.tones.empty(), "a tone went to the USB instrument");
  }

  void withoutAServerOnThisPcNothingIsOffered() {
    WindowFixture fixture;
    ServedInstrument localServer(Loopback(ClosedPort()));
    FakeClock clock;
    CQuorvelApp app(fixture.Services(), clock, &localServer);
    QVERIFY(!app.InitInstance());
    QCOMPARE(app.ExitCode(), 1);
    QCOMPARE(Texts(fixture.messages), QStringList{QString::fromUtf8(kUsbNotFound)});
  }
};

QTEST_MAIN(ServedStartupTest)
#include "served_startup_test.moc"
