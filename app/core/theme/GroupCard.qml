import QtQuick
import Selu

// A card holding rows, separated by thin dividers (GroupDivider).
Rectangle {
    id: card
    default property alias rows: column.data
    implicitHeight: column.implicitHeight
    radius: 16
    color: AppTheme.colors.surface
    border.color: AppTheme.colors.outline
    border.width: 1

    Column {
        id: column
        width: card.width
    }
}
