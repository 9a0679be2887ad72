#pragma once

#include <QString>

namespace platform {

// Per-user text values addressed by application name, section and key.
class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    virtual QString getSetting(const QString& appName, const QString& section, const QString& key,
                               const QString& defaultValue) = 0;
    virtual void saveSetting(const QString& appName, const QString& section, const QString& key,
                             const QString& value) = 0;
};

// One INI file per application name under the user's configuration folder, private to the
// user (mode 0600) and replaced atomically on every write. Any text round-trips. The file may
// be edited by hand: CR LF line ends read as LF ones, and a write changes or adds its one
// entry and keeps every other line as it stands (with LF line ends).
class IniSettingsStore final : public SettingsStore {
  public:
    // `configHome` defaults to $XDG_CONFIG_HOME, or ~/.config when that is unset.
    explicit IniSettingsStore(QString configHome = {});

    QString getSetting(const QString& appName, const QString& section, const QString& key,
                       const QString& defaultValue) override;
    void saveSetting(const QString& appName, const QString& section, const QString& key,
                     const QString& value) override;

    QString filePath(const QString& appName) const;

  private:
    QString configHome_;
};

// The INI value escapes: backslash, control characters, DEL and a blank at either end of the
// value (which reading drops) become \\ and \xHH.
QString escapeIniValue(const QString& value);
QString unescapeIniValue(const QString& text);

}  // namespace platform
