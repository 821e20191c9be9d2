// The per-user settings profile: sections of keys, each holding a text or a 32-bit whole number.
#pragma once

#include <QString>
#include <memory>

class QSettings;

namespace platform {

class ProfileStore {
 public:
  virtual ~ProfileStore() = default;

  /** Places the profile under `company` and the application name. Before this call reads give
   *  their defaults and writes fail. */
  virtual void SetRegistryKey(const QString &company) = 0;

  /** The stored text, or `fallback` when the value is missing or is not a text. */
  virtual QString GetProfileString(const QString &section, const QString &key,
                                   const QString &fallback) = 0;

  /** The stored whole number, or `fallback` when the value is missing or is not a 32-bit whole
   *  number. */
  virtual int GetProfileInt(const QString &section, const QString &key, int fallback) = 0;

  /** Stores a text, replacing an earlier value. \returns false when there is no profile. */
  virtual bool WriteProfileString(const QString &section, const QString &key,
                                  const QString &value) = 0;

  /** Stores a whole number, replacing an earlier value. \returns false when there is no profile. */
  virtual bool WriteProfileInt(const QString &section, const QString &key, int value) = 0;

  /** Puts every value written so far into the profile at once.
   *  \returns false when the profile could not be written; what was stored before stays intact. */
  virtual bool Flush() = 0;
};

/** The profile as an INI file: <config folder>/<company>/<application name>.ini, the folder
 *  being $XDG_CONFIG_HOME (default ~/.config). The file is replaced as a whole on each flush. */
class IniProfileStore final : public ProfileStore {
 public:
  IniProfileStore();
  ~IniProfileStore() override;

  void SetRegistryKey(const QString &company) override;
  QString GetProfileString(const QString &section, const QString &key,
                           const QString &fallback) override;
  int GetProfileInt(const QString &section, const QString &key, int fallback) override;
  bool WriteProfileString(const QString &section, const QString &key,
                          const QString &value) override;
  bool WriteProfileInt(const QString &section, const QString &key, int value) override;
  bool Flush() override;

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace platform
