#pragma once

#include <QString>
#include <QStringList>

namespace selu {

// Registers the fonts embedded under ":/fonts" (Inter, JetBrains Mono, the
// Material Design icon font) with the application and makes Inter the
// default face. The colour emoji font (Noto Color Emoji, about 10 MB) is left
// out: only flags use it, so it is registered on first use through
// ensureEmojiFont(). Returns the families that were registered; logs a line
// for every file that could not be loaded.
QStringList loadBundledFonts();

// Registers the embedded colour emoji font once (later calls return at
// once) and returns its family, or an empty string when it cannot be loaded.
// Whatever sets text in that family calls this first.
QString ensureEmojiFont();

} // namespace selu
