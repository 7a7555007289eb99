/*
 * Maps a connection state to what the tray shows: trayPresentation picks the icon and tooltip,
 * trayMenu the entries. Both depend on their arguments alone, so equal inputs give results that
 * compare equal with ==.
 */
#include "tray_presentation.h"

namespace selu {

TrayPresentation trayPresentation(VpnConnectionState state, const std::optional<QString> &serverLabel)
{
    const QString disconnectedIcon = QStringLiteral("assets/icons/tray_disconnected.png");
    const QString connectingIcon = QStringLiteral("assets/icons/tray_connecting.png");
    switch (state) {
    case VpnConnectionState::connected: {
        QString tooltip = QStringLiteral("Selu VPN — Connected");
        // An empty city counts as no city, so the tooltip never ends in a bare separator; "Oslo"
        // gives "Selu VPN — Connected · Oslo".
        if (serverLabel && !serverLabel->isEmpty())
            tooltip += QStringLiteral(" · ") + *serverLabel;
        return {QStringLiteral("assets/icons/tray_connected.png"), tooltip};
    }
    // Both transitions share one icon; only the tooltip tells them apart.
    case VpnConnectionState::connecting:
        return {connectingIcon, QStringLiteral("Selu VPN — Connecting…")};
    case VpnConnectionState::disconnecting:
        return {connectingIcon, QStringLiteral("Selu VPN — Disconnecting…")};
    case VpnConnectionState::error:
        return {disconnectedIcon, QStringLiteral("Selu VPN — Error")};
    // Leaves the switch for the final return, which also answers a value outside the enum.
    case VpnConnectionState::disconnected:
        break;
    }
    return {disconnectedIcon, QStringLiteral("Selu VPN — Disconnected")};
}

QList<TrayMenuEntry> trayMenu(VpnConnectionState state)
{
    using A = TrayMenuEntry::Action;
    return {
        state == VpnConnectionState::connected ? TrayMenuEntry{A::Disconnect, QStringLiteral("Disconnect")}
                                               : TrayMenuEntry{A::Connect, QStringLiteral("Connect")},
        {A::ShowWindow, QStringLiteral("Show Selu VPN")},
        {A::Separator, {}},
        {A::Quit, QStringLiteral("Quit")},
    };
}

} // namespace selu
