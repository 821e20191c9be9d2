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
   *  \returns false when the profile could not be written; what was stored before stays intact,
   *  and ErrorString() then says why. */
  virtual bool Flush() = 0;

  /** Where the profile is kept, for messages; empty before SetRegistryKey. */
  virtual QString FileName() const = 0;

  /** Why the last Flush failed, as the end of a sentence ("the folder /x is not writable"). */
  virtual QString ErrorString() const = 0;
};

/** The profile as an INI file: <config folder>/<company>/<application name>.ini, the folder
 *  being $XDG_CONFIG_HOME (default ~/.config). The file is replaced as a whole on each flush,
 *  through a complete copy beside it (<name>.ini.XXXXXX) that is then renamed over it; a flush
 *  first removes such copies that earlier flushes, killed before their rename, left behind. */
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
  QString FileName() const override;
  QString ErrorString() const override;

 private:
  std::unique_ptr<QSettings> settings_;
  QString errorString_;
};

}  // namespace platform
