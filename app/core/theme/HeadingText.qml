import QtQuick
import Selu

// A section's, a sheet's or a row's heading: bold, 18 px unless told.
AppText {
    size: AppTheme.textSize.heading
    font.weight: Font.Bold
}
