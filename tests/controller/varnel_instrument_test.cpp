// The program's instrument on USB, run over a libvarnel.so put in the place of ours (it answers
// VARNEL_Initialize as the test says): what Retry makes of each result of the reopen.
#include "varnel_instrument.h"

#include <QtTest>

#include "usb_access.h"
#include "window_fixture.h"

namespace {

const char kNotOnTheBus[] =
    "the instrument is still not on the USB bus. Plug it in, then set the tone again.";
const char kHeld[] =
    "the USB driver lists the instrument, but it could not be opened: another program (a running "
    "'varnel serve') may hold it, or you may not open it.\n";

QString LinkRefused(int status) {
  return QStringLiteral(
             "the USB driver refused to set up the link to the instrument (status %1). Unplug it "
             "and plug it in again, then set the tone again.")
      .arg(status);
}

}  // namespace

class VarnelInstrumentTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { qunsetenv("VARNEL_STUB_INITIALIZE"); }

  void reopenTellsFromTheResultOfVarnelInitialize_data() {
    QTest::addColumn<int>("initialize");
    QTest::addColumn<bool>("reached");
    QTest::addColumn<QString>("whyNot");
    QTest::newRow("lost link opened again") << 0 << true << QString();
    // Nothing was lost: the refusal came from a calibration read that did not complete.
    QTest::newRow("link as it was") << 1 << true << QString();
    QTest::newRow("not on the bus") << -2 << false << QString::fromUtf8(kNotOnTheBus);
    QTest::newRow("listed but not opened")
        << -3 << false
        << QString::fromUtf8(kHeld) +
               QString::fromStdString(varnel::UsbAccessHint(varnel::ObservedUsbAccess()));
    QTest::newRow("a link setting refused") << -4 << false << LinkRefused(4);
    QTest::newRow("no driver") << -18 << false << LinkRefused(18);
  }
  void reopenTellsFromTheResultOfVarnelInitialize() {
    QFETCH(int, initialize);
    QFETCH(bool, reached);
    QFETCH(QString, whyNot);
    qputenv("VARNEL_STUB_INITIALIZE", QByteArray::number(initialize));
    VarnelInstrument instrument;
    const Reopening reopening = instrument.Reopen();
    QCOMPARE(reopening.reached, reached);
    QCOMPARE(reopening.calibrationToRead, reached);
    QCOMPARE(reopening.whyNot, whyNot);
  }
};

QUORVEL_TEST_MAIN(VarnelInstrumentTest)
#include "varnel_instrument_test.moc"
