// The program's command line: --connect HOST[:PORT] read into an address, the default port, IPv6
// in brackets, Qt's own options passed over, and every wrong line refused with what is wrong.
#include <QtTest>
#include <optional>
#include <string>

#include "quorvel_command_line.h"

// Registers the optional address as a metatype so that it can serve as a QTest data column for
// addColumn and QFETCH.
Q_DECLARE_METATYPE(std::optional<quorvel::ServerAddress>)

namespace {

// Copies each QString into `held` as a std::string and returns views into those copies. The views
// are valid only while `held` lives and is not changed. Each test therefore declares `held` in its
// own body, keeping the views alive across the ReadCommandLine call.
std::vector<std::string_view> Words(const QStringList &words, std::vector<std::string> &held) {
  held.clear();
  for (const QString &word : words) held.push_back(word.toStdString());
  // The views are made only after every push_back. A reallocation of `held` during the loop would
  // otherwise leave earlier views dangling.
  return {held.begin(), held.end()};
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void aGoodLineIsRead_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<bool>("version");
    QTest::addColumn<std::optional<quorvel::ServerAddress>>("connect");
    using Address = std::optional<quorvel::ServerAddress>;
    // An empty line reads as neither --version nor an address; the optional stays empty.
    QTest::newRow("nothing: the USB instrument") << QStringList{} << false << Address{};
    QTest::newRow("version") << QStringList{"--version"} << true << Address{};
    // A host with no port gets port 5025.
    QTest::newRow("host alone: the default port")
        << QStringList{"--connect", "labpc"} << false << Address{{"labpc", 5025}};
    QTest::newRow("host and port") << QStringList{"--connect", "192.168.10.7:5026"} << false
                                   << Address{{"192.168.10.7", 5026}};
    QTest::newRow("with =") << QStringList{"--connect=127.0.0.1:5030"} << false
                            << Address{{"127.0.0.1", 5030}};
    QTest::newRow("IPv6 in brackets")
        << QStringList{"--connect", "[::1]:5027"} << false << Address{{"::1", 5027}};
    QTest::newRow("IPv6 in brackets, default port")
        << QStringList{"--connect", "[fe80::1]"} << false << Address{{"fe80::1", 5025}};
    // Single-dash words for Qt are mixed in around --connect. The expected result shows they raise
    // no error and do not disturb the address read between them.
    QTest::newRow("Qt's options passed over")
        << QStringList{"-platform", "offscreen", "--connect", "labpc:6000", "-reverse"} << false
        << Address{{"labpc", 6000}};
  }
  void aGoodLineIsRead() {
    QFETCH(QStringList, words);
    QFETCH(bool, version);
    QFETCH(std::optional<quorvel::ServerAddress>, connect);
    std::vector<std::string> held;
    const quorvel::CommandLine line = quorvel::ReadCommandLine(Words(words, held));
    QCOMPARE(line.version, version);
    // Compares the whole optional: both empty, or both holding an equal host and port.
    QVERIFY(line.connect == connect);
  }

  void aWrongLineSaysWhatIsWrong_data() {
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("message");
    QTest::newRow("no address") << QStringList{"--connect"}
                                << "--connect needs HOST[:PORT], such as 127.0.0.1:5025.";
    QTest::newRow("bare IPv6") << QStringList{"--connect", "::1"}
                               << "--connect ::1: an IPv6 address goes in brackets, such as "
                                  "[::1]:5025.";
    // Port 0 is refused. The accepted range is 1 to 65535, so 65536 in the next row is refused
    // too.
    QTest::newRow("port 0") << QStringList{"--connect", "labpc:0"}
                            << "--connect labpc:0: the port must be a whole number from 1 to "
                               "65535, not '0'.";
    QTest::newRow("port too big") << QStringList{"--connect", "labpc:65536"}
                                  << "--connect labpc:65536: the port must be a whole number "
                                     "from 1 to 65535, not '65536'.";
    QTest::newRow("port not a number") << QStringList{"--connect", "labpc:scpi"}
                                       << "--connect labpc:scpi: the port must be a whole number "
                                          "from 1 to 65535, not 'scpi'.";
    // A colon with nothing before it names no host and is refused, rather than read as a default
    // host.
    QTest::newRow("no host") << QStringList{"--connect", ":5025"}
                             << "--connect ':5025' names no host: give HOST or HOST:PORT, such "
                                "as 127.0.0.1:5025.";
    QTest::newRow("unclosed bracket") << QStringList{"--connect", "[::1:5025"}
                                      << "--connect [::1:5025: an IPv6 address goes in "
                                         "brackets, such as [::1]:5025.";
    QTest::newRow("junk after bracket") << QStringList{"--connect", "[::1]5025"}
                                        << "--connect [::1]5025: only :PORT may follow the "
                                           "bracketed address.";
    // A second --connect is refused even when both addresses are well formed; the last one does
    // not win.
    QTest::newRow("twice") << QStringList{"--connect", "a", "--connect", "b"}
                           << "--connect is given twice.";
    QTest::newRow("unknown option") << QStringList{"--conect", "a"} << "unknown option '--conect'.";
    // A bare word that is not an option is refused with its own message.
    QTest::newRow("a file") << QStringList{"list.csv"}
                            << "unexpected word 'list.csv': Quorvel opens no file.";
  }
  void aWrongLineSaysWhatIsWrong() {
    QFETCH(QStringList, words);
    QFETCH(QString, message);
    std::vector<std::string> held;
    // ReadCommandLine must throw CommandLineError for each row. Returning normally reaches QFAIL,
    // and the message is compared after decoding what() as UTF-8.
    try {
      quorvel::ReadCommandLine(Words(words, held));
      QFAIL("the line was taken");
    } catch (const quorvel::CommandLineError &error) {
      QCOMPARE(QString::fromUtf8(error.what()), message);
    }
  }
};

// Runs without a GUI application, since the command line is read without any widget.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "command_line_test.moc"
