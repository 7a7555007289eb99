import QtQuick
import Selu

// The thin line between two rows of a card.
Rectangle {
    width: parent ? parent.width - 32 : 0
    x: 16
    height: 1
    color: AppTheme.colors.outline
}
