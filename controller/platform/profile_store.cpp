#include "controller/platform/profile_store.h"

#include <QCoreApplication>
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
  if (!settings_) return false;
  settings_->sync();
  return settings_->status() == QSettings::NoError;
}

}  // namespace platform
