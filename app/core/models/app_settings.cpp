/*
 * Copies settings with chosen fields replaced, and converts the theme mode to and from its text
 * name.
 */
#include "app_settings.h"

namespace selu {

AppSettings AppSettings::copyWith(const Changes &changes) const
{
    AppSettings next = *this;
    // The tests ask whether a value was given, not whether it is true: autoConnect holding false
    // switches the setting off, and an empty dnsServers replaces the old list.
    if (changes.autoConnect)
        next.autoConnect = *changes.autoConnect;
    if (changes.killSwitch)
        next.killSwitch = *changes.killSwitch;
    if (changes.allowLocalNetwork)
        next.allowLocalNetwork = *changes.allowLocalNetwork;
    if (changes.dnsServers)
        next.dnsServers = *changes.dnsServers;
    if (changes.lastServerId)
        next.lastServerId = changes.lastServerId;
    if (changes.themeMode)
        next.themeMode = *changes.themeMode;
    return next;
}

QString AppSettings::nameOf(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::system:
        return QStringLiteral("system");
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        break;
    }
    return QStringLiteral("dark");
}

ThemeMode AppSettings::themeModeFromName(const QString &name)
{
    // Comparing through nameOf keeps both directions in step; a mode left out of this list would
    // read back as dark. Case counts, so "Light" gives dark.
    for (ThemeMode mode : {ThemeMode::system, ThemeMode::light, ThemeMode::dark}) {
        if (name == nameOf(mode))
            return mode;
    }
    return ThemeMode::dark;
}

} // namespace selu
