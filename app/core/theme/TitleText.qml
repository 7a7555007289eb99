import QtQuick
import Selu

// A screen's or a card's title: bold, 24 px unless a larger step is named.
AppText {
    size: AppTheme.textSize.title
    font.weight: Font.Bold
}
