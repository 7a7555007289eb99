import QtQuick
import Selu

// A country's flag (or another emoji) in the bundled colour emoji face; the
// glyph brings its own colours.
AppText {
    size: AppTheme.textSize.title
    font.family: AppTheme.emojiFamily
}
