#pragma once

#include <QStringList>

namespace selu {

// Registers the fonts embedded under ":/fonts" (Inter, JetBrains Mono, the
// Material Design icon font, Noto Color Emoji) with the application and makes
// Inter the default face. Returns the families that were registered; logs a
// line for every file that could not be loaded.
QStringList loadBundledFonts();

} // namespace selu
