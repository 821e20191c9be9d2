// Settings files of any bytes loaded by the main window. Every loaded value is its default or
// the value Qt's INI reader finds under its key; a check state ends up 0 to 2; the two Current
// fields copy the single tone; the fields show the members, and reading them back changes no
// member and shows no message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_flags.h"
#include "profile_store.h"
#include "quorvel_dlg.h"
#include "resource.h"
#include "text_conversion.h"

namespace {

// The stored values: section, key, member and its control, default.
struct TextRow {
  const char *section;
  const char *key;
  QString CQuorvelDlg::*member;
  int id;
  const char *fallback;
};
struct StepTimeRow {
  const char *section;
  const char *key;
  uint32_t CQuorvelDlg::*member;
  int id;
  uint32_t fallback;
};
struct CheckRow {
  const char *section;
  const char *key;
  int CQuorvelDlg::*member;
  int id;
};

const TextRow kTextRows[] = {
    {"Singletone", "Frequency", &CQuorvelDlg::m_strSingletoneFrequency, IDC_SINGLETONE_FREQUENCY,
     "500"},
    {"Singletone", "Amplitude", &CQuorvelDlg::m_strSingletoneAmplitude, IDC_SINGLETONE_AMPLITUDE,
     "-10"},
    {"Frequency sweep", "Start Frequency", &CQuorvelDlg::m_strFreqsweepStartFrequency,
     IDC_FREQSWEEP_START_FREQUENCY, "0.00001"},
    {"Frequency sweep", "Stop Frequency", &CQuorvelDlg::m_strFreqsweepStopFrequency,
     IDC_FREQSWEEP_STOP_FREQUENCY, "4400"},
    {"Frequency sweep", "Step Frequency", &CQuorvelDlg::m_strFreqsweepStepFrequency,
     IDC_FREQSWEEP_STEP_FREQUENCY, "0.000001"},
    {"Frequency sweep", "Amplitude", &CQuorvelDlg::m_strFreqsweepAmplitude, IDC_FREQSWEEP_AMPLITUDE,
     "-10"},
    {"Amplitude sweep", "Start Amplitude", &CQuorvelDlg::m_strAmplsweepStartAmplitude,
     IDC_AMPLSWEEP_START_AMPLITUDE, "-30"},
    {"Amplitude sweep", "Stop Amplitude", &CQuorvelDlg::m_strAmplsweepStopAmplitude,
     IDC_AMPLSWEEP_STOP_AMPLITUDE, "-10"},
    {"Amplitude sweep", "Step Amplitude", &CQuorvelDlg::m_strAmplsweepStepAmplitude,
     IDC_AMPLSWEEP_STEP_AMPLITUDE, "1"},
    {"Amplitude sweep", "Frequency", &CQuorvelDlg::m_strAmplsweepFrequency, IDC_AMPLSWEEP_FREQUENCY,
     "500"},
};
const StepTimeRow kStepTimeRows[] = {
    {"Frequency sweep", "Step Time", &CQuorvelDlg::m_nFreqsweepStepTime, IDC_FREQSWEEP_STEP_TIME,
     100},
    {"Amplitude sweep", "Step Time", &CQuorvelDlg::m_nAmplsweepStepTime, IDC_AMPLSWEEP_STEP_TIME,
     1000},
    {"File sweep", "Step Time", &CQuorvelDlg::m_nFilesweepStepTime, IDC_FILESWEEP_STEP_TIME, 1000},
};
const CheckRow kCheckRows[] = {
    {"Frequency sweep", "Loop", &CQuorvelDlg::m_bFreqsweepLoop, IDC_FREQSWEEP_LOOP},
    {"Amplitude sweep", "Loop", &CQuorvelDlg::m_bAmplsweepLoop, IDC_AMPLSWEEP_LOOP},
    {"File sweep", "Loop", &CQuorvelDlg::m_bFilesweepLoop, IDC_FILESWEEP_LOOP},
};

class SilentInstrument final : public Instrument {
 public:
  int Initialize() override { return 0; }
  void ReadCalData() override {}
  int SetTone(sweeplib::Tone) override { return 0; }
  Reopening Reopen() override { return {}; }
  QString Refusal() const override { return {}; }
  QString Way() const override { return {}; }
  QString RetryOffer() const override { return {}; }
  QString Location() const override { return {}; }
};

class CountingMessageBoxes final : public platform::MessageBoxes {
 public:
  int AfxMessageBox(const QString &, platform::MessageIcon) override {
    ++shown;
    return platform::IDOK;
  }
  int AfxRetryCancelBox(const QString &, platform::MessageIcon) override {
    ++shown;
    return platform::IDCANCEL;
  }
  int AfxYesNoBox(const QString &, platform::MessageIcon) override {
    ++shown;
    return platform::IDNO;
  }
  int shown = 0;
};

class NoFileChooser final : public platform::FileChooser {
 public:
  platform::ChosenFile ChooseFileToOpen(QWidget *) override { return {}; }
};

/// A new folder, in memory where the system offers one: the file is written for every input.
QString FolderTemplate() {
  const QString memory = QStringLiteral("/dev/shm");
  return (QDir(memory).exists() ? memory : QDir::tempPath()) +
         QStringLiteral("/varnel-fuzz-XXXXXX");
}

struct Harness {
  QTemporaryDir folders{FolderTemplate()};
  SilentInstrument instrument;
  CountingMessageBoxes messages;
  platform::IniProfileStore profile;
  NoFileChooser files;
  std::unique_ptr<CQuorvelDlg> dlg;
};

Harness *g_harness = nullptr;

QString Key(const char *section, const char *key) {
  return QString::fromUtf8(section) + u'/' + QString::fromUtf8(key);
}

/// What Qt's INI reader makes of the value, as a text; nullopt when it is none.
std::optional<QString> StoredText(const QSettings &file, const char *section, const char *key) {
  const QVariant value = file.value(Key(section, key));
  if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Int)
    return value.toString();
  return std::nullopt;
}

/// The number Qt's INI reader finds under the key; nullopt when it finds none.
std::optional<int> StoredNumber(const QSettings &file, const char *section, const char *key) {
  const std::optional<QString> text = StoredText(file, section, key);
  bool ok = false;
  const int number = text ? text->toInt(&ok) : 0;
  return ok ? std::optional<int>(number) : std::nullopt;
}

// A value is read back from the file only when the window did not keep its default: a damaged
// "@Variant(...)" can make Qt map tens of megabytes on each read, and it mostly leaves the default.
void CheckTexts(CQuorvelDlg &dlg, const QSettings &file) {
  for (const TextRow &row : kTextRows) {
    const QString &loaded = dlg.*row.member;
    FUZZ_CHECK(loaded == QString::fromUtf8(row.fallback) ||
               loaded == StoredText(file, row.section, row.key));
    FUZZ_CHECK(dlg.GetDlgItemText(row.id) == loaded);
  }
  FUZZ_CHECK(dlg.m_strCurrentFrequency == dlg.m_strSingletoneFrequency);
  FUZZ_CHECK(dlg.m_strCurrentAmplitude == dlg.m_strSingletoneAmplitude);
}

void CheckNumbers(CQuorvelDlg &dlg, const QSettings &file) {
  for (const StepTimeRow &row : kStepTimeRows) {
    const uint32_t loaded = dlg.*row.member;
    FUZZ_CHECK(loaded == row.fallback ||
               StoredNumber(file, row.section, row.key) == static_cast<int>(loaded));
    FUZZ_CHECK(dlg.GetDlgItemText(row.id).toStdString() == sweeplib::FormatUnsigned(loaded));
  }
  // A stored state outside 0 to 2 shows unchecked, and the written field makes its member 0.
  for (const CheckRow &row : kCheckRows) {
    const int state = dlg.*row.member;
    FUZZ_CHECK(state == 0 || (state <= 2 && StoredNumber(file, row.section, row.key) == state));
    FUZZ_CHECK(dlg.IsDlgButtonChecked(row.id) == state);
  }
}

/// The members as the fields hold them, compared after a read of the fields.
struct Members {
  std::vector<QString> texts;
  std::vector<uint32_t> stepTimes;
  std::vector<int> checks;
  bool operator==(const Members &) const = default;
};

Members Snapshot(const CQuorvelDlg &dlg) {
  Members members;
  for (const TextRow &row : kTextRows) members.texts.push_back(dlg.*row.member);
  for (const StepTimeRow &row : kStepTimeRows) members.stepTimes.push_back(dlg.*row.member);
  for (const CheckRow &row : kCheckRows) members.checks.push_back(dlg.*row.member);
  return members;
}

/// Qt's warnings about values it cannot read would flood the fuzzer's output; worse ones stay.
void KeepSeriousMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

/// The input as the settings file, written with the system's calls: Qt's file class would
/// allocate and free its buffers for every input. Qt keeps a settings file cached and reads it
/// again only when its size or time changed, so each input gets a time of its own.
void WriteSettingsFile(const QByteArray &path, const uint8_t *data, size_t size) {
  static int64_t run = 0;
  const int file = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(file >= 0);
  FUZZ_CHECK(write(file, data, size) == static_cast<ssize_t>(size));
  const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(++run), 0}};
  FUZZ_CHECK(futimens(file, times) == 0);
  FUZZ_CHECK(close(file) == 0);
}

}  // namespace

/// A value Qt reads as a serialized variant ("@Variant(...)") holds the counts of its lists, and
/// Qt reserves room for as many elements as a count says, billions for a damaged one. Outside
/// AddressSanitizer such a block is refused or never touched and Qt reads on; under it, it is
/// mapped, and its shadow is written when it is freed: a 32 MB block takes as long as a hundred
/// other inputs, and the fuzzer finds more of them the longer it runs. So blocks beyond 32 MB
/// (above the fuzzer's own largest, 20 MB) are refused here as well; Qt reads on just the same.
/// A freed block stays poisoned until 64 MB more have been freed after it, twice the largest
/// block, so that a use after free within an input is still caught; with the default (256 MB)
/// every block comes from memory not touched for long, and its first touch costs more than the
/// rest of the input.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=32:quarantine_size_mb=64";
}

/// A field stops typing at 32767 characters: inputs may be long enough for a stored text to
/// cross that, and not much longer.
constexpr size_t kLongestInput = 36 * 1024;

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  // Qt keeps caches that grow by an allocation or two with each new input, so libFuzzer's check
  // for leaks after each input would run LeakSanitizer over the whole heap nearly every time
  // (nine tenths of the run). It is turned off; leaks still show when the process ends.
  // A damaged list in a variant makes Qt reserve tens of megabytes, which under AddressSanitizer
  // takes as long as a hundred other inputs: the fuzzer gives such inputs less of its time.
  static const std::string longestInput = "-max_len=" + std::to_string(kLongestInput);
  AddDefaultFlags(argc, argv,
                  {"-detect_leaks=0", "-entropic_scale_per_exec_time=1", longestInput.c_str()});
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(KeepSeriousMessages);
  static int qtArgc = 1;
  static char *qtArgv[] = {(*argv)[0], nullptr};
  static QApplication application(qtArgc, qtArgv);
  QApplication::setApplicationName(QStringLiteral("Quorvel"));
  static Harness harness;
  g_harness = &harness;
  Harness &h = harness;
  FUZZ_CHECK(h.folders.isValid() && QDir(h.folders.path()).mkpath(QStringLiteral("Orvanta")));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, h.folders.path());
  h.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  h.dlg =
      std::make_unique<CQuorvelDlg>(QuorvelServices{h.instrument, h.messages, h.profile, h.files});
  h.dlg->Create();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Harness &h = *g_harness;
  static const QString path = h.folders.filePath(QStringLiteral("Orvanta/Quorvel.ini"));
  static const QByteArray nativePath = QFile::encodeName(path);
  WriteSettingsFile(nativePath, data, size);
  h.profile.SetRegistryKey(QStringLiteral("Orvanta"));
  h.dlg->LoadSettings();
  {
    const QSettings file(path, QSettings::IniFormat);
    CheckTexts(*h.dlg, file);
    CheckNumbers(*h.dlg, file);
  }
  const Members loaded = Snapshot(*h.dlg);
  FUZZ_CHECK(h.dlg->UpdateData(true));
  FUZZ_CHECK(Snapshot(*h.dlg) == loaded);
  FUZZ_CHECK(h.messages.shown == 0);
  return 0;
}
