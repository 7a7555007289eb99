import QtQuick
import Selu

// Small print under a value or a row: muted, 12 px unless told.
AppText {
    size: AppTheme.textSize.caption
    color: AppTheme.colors.muted
}
