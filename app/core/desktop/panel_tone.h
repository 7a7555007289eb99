#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace selu {

// Whether the panel that holds the tray icon is light or dark.
enum class PanelTone { Light, Dark };

// The tone the desktop tells us: GNOME's top bar is dark in both of its
// styles; elsewhere the panel follows the desktop's colour scheme, which
// the settings portal gives as "org.freedesktop.appearance" "color-scheme"
// (0 no preference, 1 dark, 2 light). Light when nothing says otherwise,
// which the icons are drawn for.
[[nodiscard]] PanelTone panelTone(const QString &currentDesktop, std::optional<uint> colorScheme);

// The tray icon for a panel: on a dark panel the shield's dark outline is
// drawn light instead, so its edge stays visible; everything else (the
// state's colour, transparency) stays as it is.
[[nodiscard]] QImage trayImageForPanel(const QImage &image, PanelTone tone);

} // namespace selu
