import QtQuick
import Selu

// Running text and row labels: regular weight, 14 px unless told.
AppText {
    size: AppTheme.textSize.body
}
