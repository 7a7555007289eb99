import QtQuick
import Selu

// Keys, addresses, codes and running figures: the monospace face, 14 px unless told.
AppText {
    size: AppTheme.textSize.body
    font.family: AppTheme.monoFamily
}
