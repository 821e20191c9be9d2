#include "profile_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <optional>

namespace platform {

namespace {

QString Path(const QString &section, const QString &key) { return section + u'/' + key; }

/** The stored value as text: the file holds texts only, but values written in this run are still
 *  held as they were given. An unquoted comma in a hand-edited file makes a list instead, which is
 *  none of our values. */
std::optional<QString> StoredText(const QVariant &value) {
  switch (value.typeId()) {
    case QMetaType::QString:
      return value.toString();
    case QMetaType::Int:
      return QString::number(value.toInt());
    default:
      return std::nullopt;
  }
}

// A flush writes the whole file as <name>.XXXXXX beside it, then renames that over it, all while
// it holds <name>.lock. While we hold that lock no flush of any process is under way, so every
// such copy then present is one whose flush was killed before its rename.
constexpr int kLockWaitMs = 5000;

void RemoveLeftoverCopies(const QString &path) {
  QLockFile lock(path + QStringLiteral(".lock"));
  if (!lock.tryLock(kLockWaitMs)) return;  // the flush itself then finds out what is wrong
  const QFileInfo file(path);
  const QRegularExpression copyName(
      QStringLiteral("^%1\\.[A-Za-z0-9]{6}$").arg(QRegularExpression::escape(file.fileName())));
  const QDir folder = file.absoluteDir();
  for (const QFileInfo &entry :
       folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
    if (copyName.match(entry.fileName()).hasMatch()) QFile::remove(entry.absoluteFilePath());
  }
}

/** Why the file at `path` cannot be written, found out after QSettings, which keeps the cause to
 *  itself, failed to write it. */
QString WhyNotWritten(const QString &path) {
  const QFileInfo file(path);
  const QFileInfo folder(file.absolutePath());
  if (folder.exists() && !folder.isDir())
    return QStringLiteral("%1 is not a folder").arg(folder.filePath());
  if (!QDir().mkpath(folder.filePath()))
    return QStringLiteral("the folder %1 cannot be made").arg(folder.filePath());
  if (file.isDir()) return QStringLiteral("it is a folder");
  if (file.exists() && !file.isWritable()) return QStringLiteral("the file is write-protected");
  if (!folder.isWritable())
    return QStringLiteral("the folder %1 is not writable").arg(folder.filePath());
  // Opening a save file writes only a temporary copy, removed again unless committed.
  QSaveFile probe(path);
  if (!probe.open(QIODevice::WriteOnly)) return probe.errorString();
  probe.cancelWriting();
  return QStringLiteral("writing it failed (is the disk full?)");
}

}  // namespace

IniProfileStore::IniProfileStore() = default;

IniProfileStore::~IniProfileStore() = default;

void IniProfileStore::SetRegistryKey(const QString &company) {
  settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, company,
                                          QCoreApplication::applicationName());
  // Written as a whole into a temporary file that then replaces the old one, or not at all.
  settings_->setAtomicSyncRequired(true);
}

QString IniProfileStore::GetProfileString(const QString &section, const QString &key,
                                          const QString &fallback) {
  if (!settings_) return fallback;
  return StoredText(settings_->value(Path(section, key))).value_or(fallback);
}

int IniProfileStore::GetProfileInt(const QString &section, const QString &key, int fallback) {
  if (!settings_) return fallback;
  const std::optional<QString> text = StoredText(settings_->value(Path(section, key)));
  bool ok = false;
  const int number = text ? text->toInt(&ok) : 0;
  return ok ? number : fallback;
}

bool IniProfileStore::WriteProfileString(const QString &section, const QString &key,
                                         const QString &value) {
  if (!settings_) return false;
  settings_->setValue(Path(section, key), value);
  return true;
}

bool IniProfileStore::WriteProfileInt(const QString &section, const QString &key, int value) {
  if (!settings_) return false;
  settings_->setValue(Path(section, key), value);
  return true;
}

bool IniProfileStore::Flush() {
  errorString_.clear();
  if (!settings_) {
    errorString_ = QStringLiteral("no place for the settings was chosen");
    return false;
  }
  RemoveLeftoverCopies(settings_->fileName());
  settings_->sync();
  if (settings_->status() == QSettings::NoError) return true;
  errorString_ = WhyNotWritten(settings_->fileName());
  return false;
}

QString IniProfileStore::FileName() const { return settings_ ? settings_->fileName() : QString(); }

QString IniProfileStore::ErrorString() const { return errorString_; }

}  // namespace platform
