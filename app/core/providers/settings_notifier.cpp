/*
 * Keeps one AppSettings value in memory in step with the preference store and tells watchers what
 * changed. A setter writes its key, then hands a copy with one field replaced to publish(), which
 * compares it with the current value and emits only the signals that apply. load() takes the same
 * path from the constructor, before a watcher can be connected. Start at login goes another way:
 * its state is read back from the autostart entry and is not part of AppSettings.
 */
#include "settings_notifier.h"

#include "core/platform/autostart_entry.h"
#include "core/platform/preference_store.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcSettings, "selu.settings")

QString key(const char *name)
{
    return QString::fromLatin1(name);
}
} // namespace

SettingsNotifier::SettingsNotifier(PreferenceStore &store, AutostartEntry *autostart, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_autostart(autostart)
{
    // Without an autostart entry the flag is false, the same answer setStartAtLogin() arrives at
    // later.
    load();
    m_startAtLogin = m_autostart && m_autostart->isEnabled();
}

std::unique_ptr<SettingsNotifier> SettingsNotifier::create(StateContainer &container)
{
    // Both get() calls finish before this object enters the container's creation order, so the
    // store and the entry are destroyed after it and the kept reference and pointer stay valid.
    return std::make_unique<SettingsNotifier>(container.get<PreferenceStore>(), &container.get<AutostartEntry>());
}

void SettingsNotifier::load()
{
    AppSettings loaded;
    loaded.autoConnect = m_store.getBool(key(kAutoConnectKey)).value_or(false);
    loaded.killSwitch = m_store.getBool(key(kKillSwitchKey)).value_or(false);
    loaded.allowLocalNetwork = m_store.getBool(key(kAllowLocalNetworkKey)).value_or(false);
    // A stored empty text stays empty: the user chose the server's own DNS.
    loaded.dnsServers = m_store.getString(key(kDnsServersKey)).value_or(AppSettings::kDefaultDnsServers);
    loaded.lastServerId = m_store.getInt(key(kLastServerIdKey));
    // With no stored mode the field keeps the default AppSettings gives it.
    if (const auto mode = m_store.getString(key(kThemeModeKey)))
        loaded.themeMode = AppSettings::themeModeFromName(*mode);
    publish(loaded);
}

void SettingsNotifier::setAutoConnect(bool value)
{
    reportWrite(m_store.setBool(key(kAutoConnectKey), value), kAutoConnectKey);
    // Published after the write, so a slot that reads the store finds the new value there if the
    // write succeeded.
    publish(m_settings.copyWith({.autoConnect = value}));
}

void SettingsNotifier::setKillSwitch(bool value)
{
    reportWrite(m_store.setBool(key(kKillSwitchKey), value), kKillSwitchKey);
    publish(m_settings.copyWith({.killSwitch = value}));
}

void SettingsNotifier::setAllowLocalNetwork(bool value)
{
    reportWrite(m_store.setBool(key(kAllowLocalNetworkKey), value), kAllowLocalNetworkKey);
    publish(m_settings.copyWith({.allowLocalNetwork = value}));
}

void SettingsNotifier::setStartAtLogin(bool value)
{
    // An empty text stands for success from here on, which is why a failure that brings no message
    // gets one.
    QString error;
    if (!m_autostart)
        error = QStringLiteral("not available here");
    else if (!m_autostart->setEnabled(value, &error))
        error = error.isEmpty() ? QStringLiteral("unknown error") : error;
    if (!error.isEmpty())
        qCWarning(lcSettings).noquote() << "SettingsNotifier: start at login not changed:" << error;
    // Asks the entry instead of assuming `value`: if enabling fails while the entry is off, old
    // and new are both false and no signal goes out.
    const bool now = m_autostart && m_autostart->isEnabled();
    if (std::exchange(m_startAtLogin, now) != now)
        Q_EMIT startAtLoginChanged();
}

void SettingsNotifier::setDnsServers(const QString &text)
{
    reportWrite(m_store.setString(key(kDnsServersKey), text), kDnsServersKey);
    publish(m_settings.copyWith({.dnsServers = text}));
}

void SettingsNotifier::setLastServerId(qint64 id)
{
    reportWrite(m_store.setInt(key(kLastServerIdKey), id), kLastServerIdKey);
    publish(m_settings.copyWith({.lastServerId = id}));
}

void SettingsNotifier::setThemeMode(ThemeMode mode)
{
    // Stored as a name, which load() turns back with themeModeFromName().
    reportWrite(m_store.setString(key(kThemeModeKey), AppSettings::nameOf(mode)), kThemeModeKey);
    publish(m_settings.copyWith({.themeMode = mode}));
}

void SettingsNotifier::setThemeModeName(const QString &name)
{
    setThemeMode(AppSettings::themeModeFromName(name));
}

void SettingsNotifier::publish(const AppSettings &next)
{
    // Setting the present value again still writes to the store but wakes nobody.
    if (next == m_settings)
        return;
    // The new value is in place before the first signal, so slots read it through the getters; the
    // old one is kept to find the changed fields.
    const AppSettings previous = std::exchange(m_settings, next);
    Q_EMIT settingsChanged();
    if (previous.autoConnect != next.autoConnect)
        Q_EMIT autoConnectChanged();
    if (previous.killSwitch != next.killSwitch)
        Q_EMIT killSwitchChanged();
    if (previous.allowLocalNetwork != next.allowLocalNetwork)
        Q_EMIT allowLocalNetworkChanged();
    if (previous.dnsServers != next.dnsServers)
        Q_EMIT dnsServersChanged();
    if (previous.lastServerId != next.lastServerId)
        Q_EMIT lastServerIdChanged();
    if (previous.themeMode != next.themeMode)
        Q_EMIT themeModeChanged();
}

void SettingsNotifier::reportWrite(bool ok, const char *name)
{
    if (!ok)
        qCWarning(lcSettings).noquote() << "SettingsNotifier: write failed:" << name;
}

} // namespace selu
