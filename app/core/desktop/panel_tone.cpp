/*
 * Picks the panel's tone from the desktop's name and colour scheme, and repaints one exact ink
 * colour of the icon to suit it.
 */
#include "panel_tone.h"

namespace selu {

namespace {
// The ink of the shield's outline, and what it becomes on a dark panel.
constexpr QRgb kDarkInk = 0x102118;
constexpr QRgb kLightInk = 0xEEF4F0;
} // namespace

PanelTone panelTone(const QString &currentDesktop, std::optional<uint> colorScheme)
{
    // The name can be a list: "ubuntu:GNOME" gives Dark whatever the scheme says.
    const auto desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        if (desktop.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0)
            return PanelTone::Dark;
    }
    return colorScheme == 1u ? PanelTone::Dark : PanelTone::Light;
}

QImage trayImageForPanel(const QImage &image, PanelTone tone)
{
    if (tone == PanelTone::Light || image.isNull())
        return image;
    // Not premultiplied, so half-transparent ink keeps its plain RGB and still matches below.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Alpha is left out of the comparison and kept in the result: 0x80102118 becomes
            // 0x80EEF4F0.
            if ((line[x] & RGB_MASK) == kDarkInk)
                line[x] = (line[x] & ~RGB_MASK) | kLightInk;
        }
    }
    return out;
}

} // namespace selu
