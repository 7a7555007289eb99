#pragma once

#include "core/models/app_settings.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace selu {

class AutostartEntry;
class PreferenceStore;
class StateContainer;

// The user's settings, loaded from the preference store when created and
// published as one AppSettings value. Each setter writes its key through to
// the store before publishing; a failed write keeps the change for this run.
class SettingsNotifier final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(SettingsNotifier)
    Q_PROPERTY(selu::AppSettings settings READ settings NOTIFY settingsChanged)
    Q_PROPERTY(bool autoConnect READ autoConnect WRITE setAutoConnect NOTIFY autoConnectChanged)
    Q_PROPERTY(bool killSwitch READ killSwitch WRITE setKillSwitch NOTIFY killSwitchChanged)
    Q_PROPERTY(bool allowLocalNetwork READ allowLocalNetwork WRITE setAllowLocalNetwork NOTIFY allowLocalNetworkChanged)
    // Whether the desktop starts the app (in the tray) at login: the autostart
    // entry's presence, not a stored preference.
    Q_PROPERTY(bool startAtLogin READ startAtLogin WRITE setStartAtLogin NOTIFY startAtLoginChanged)
    Q_PROPERTY(QString dnsServers READ dnsServers WRITE setDnsServers NOTIFY dnsServersChanged)
    // "system", "light" or "dark"; its own signal so a theme watcher is not woken by other changes.
    Q_PROPERTY(QString themeMode READ themeModeName WRITE setThemeModeName NOTIFY themeModeChanged)

public:
    static constexpr auto kAutoConnectKey = "auto_connect";
    static constexpr auto kKillSwitchKey = "kill_switch";
    static constexpr auto kAllowLocalNetworkKey = "allow_local_network";
    static constexpr auto kDnsServersKey = "dns_servers";
    static constexpr auto kLastServerIdKey = "last_server_id";
    static constexpr auto kThemeModeKey = "theme_mode";

    // `autostart` (may be null: no start at login) stays with the caller.
    explicit SettingsNotifier(PreferenceStore &store, AutostartEntry *autostart = nullptr, QObject *parent = nullptr);
    static std::unique_ptr<SettingsNotifier> create(StateContainer &container);

    [[nodiscard]] const AppSettings &settings() const noexcept { return m_settings; }
    [[nodiscard]] bool autoConnect() const noexcept { return m_settings.autoConnect; }
    [[nodiscard]] bool killSwitch() const noexcept { return m_settings.killSwitch; }
    [[nodiscard]] bool allowLocalNetwork() const noexcept { return m_settings.allowLocalNetwork; }
    [[nodiscard]] bool startAtLogin() const noexcept { return m_startAtLogin; }
    [[nodiscard]] const QString &dnsServers() const noexcept { return m_settings.dnsServers; }
    [[nodiscard]] ThemeMode themeMode() const noexcept { return m_settings.themeMode; }
    [[nodiscard]] QString themeModeName() const { return AppSettings::nameOf(m_settings.themeMode); }

    Q_INVOKABLE void setAutoConnect(bool value);
    Q_INVOKABLE void setKillSwitch(bool value);
    Q_INVOKABLE void setAllowLocalNetwork(bool value);
    // Writes or removes the autostart entry; stays as it was when that fails.
    Q_INVOKABLE void setStartAtLogin(bool value);
    // Stored exactly as given; its meaning is applied when connecting.
    Q_INVOKABLE void setDnsServers(const QString &text);
    Q_INVOKABLE void setLastServerId(qint64 id);
    void setThemeMode(ThemeMode mode);
    Q_INVOKABLE void setThemeModeName(const QString &name);

Q_SIGNALS:
    void settingsChanged();
    void autoConnectChanged();
    void killSwitchChanged();
    void allowLocalNetworkChanged();
    void startAtLoginChanged();
    void dnsServersChanged();
    void lastServerIdChanged();
    void themeModeChanged();

private:
    void load();
    void publish(const AppSettings &next);
    static void reportWrite(bool ok, const char *key);

    PreferenceStore &m_store;
    AutostartEntry *m_autostart = nullptr;
    AppSettings m_settings;
    bool m_startAtLogin = false;
};

} // namespace selu
