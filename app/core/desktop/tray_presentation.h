#pragma once

#include "core/providers/connection_notifier.h"

#include <QList>
#include <QString>

#include <optional>

namespace selu {

// How the tray shows one connection state.
struct TrayPresentation final {
    // Resource path under ":/" of the icon image.
    QString iconAsset;
    QString tooltip;

    friend bool operator==(const TrayPresentation &, const TrayPresentation &) = default;
};

// `serverLabel` is the city of the connected server, if any; only the
// connected state shows it.
[[nodiscard]] TrayPresentation trayPresentation(VpnConnectionState state,
                                                const std::optional<QString> &serverLabel = std::nullopt);

// One entry of the tray's menu.
struct TrayMenuEntry final {
    enum class Action { Connect, Disconnect, ShowWindow, Quit, Separator };
    Action action = Action::Separator;
    QString label;

    friend bool operator==(const TrayMenuEntry &, const TrayMenuEntry &) = default;
};

// The menu for a state: "Disconnect" (connected) or "Connect" (otherwise),
// "Show Selu VPN", a separator, "Quit".
[[nodiscard]] QList<TrayMenuEntry> trayMenu(VpnConnectionState state);

} // namespace selu
