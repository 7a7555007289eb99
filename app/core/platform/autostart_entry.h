#pragma once

#include <QString>

#include <memory>

namespace selu {

class StateContainer;

// The desktop's autostart entry for the app (the freedesktop convention: a
// desktop file in $XDG_CONFIG_HOME/autostart, else ~/.config/autostart). It
// exists only while "Start at login" is on, and starts the program hidden
// in the tray.
class AutostartEntry final {
public:
    static constexpr auto kFileName = "com.seluvpn.vpn.desktop";
    // The environment variable the entry sets for a start in the tray.
    static constexpr auto kHiddenVariable = "SELUVPN_START_HIDDEN";

    // `path` is the entry's file; `program` the program it starts.
    AutostartEntry(QString path, QString program);
    static std::unique_ptr<AutostartEntry> create(StateContainer &container);

    // $XDG_CONFIG_HOME/autostart/<file> when the variable holds an absolute
    // path, else ~/.config/autostart/<file>.
    [[nodiscard]] static QString defaultPath();
    // The entry's text for `program` (quoted as the Exec key wants).
    [[nodiscard]] static QByteArray entryText(const QString &program);

    [[nodiscard]] const QString &path() const { return m_path; }
    // Whether the entry is there (a file, not a link).
    [[nodiscard]] bool isEnabled() const;
    // Writes the entry (replacing whatever is at its path) or removes it.
    // False, with the reason in `error`, when that failed.
    bool setEnabled(bool enabled, QString *error = nullptr);

private:
    QString m_path;
    QString m_program;
};

} // namespace selu
