import QtQuick
import Selu

// The product mark: a rounded square with the product name's initial.
Rectangle {
    id: mark
    property real size: 36
    property color letterColor: AppTheme.colors.textOnPrimary
    width: size
    height: size
    radius: size * 0.28
    color: AppTheme.colors.primary
    Text {
        anchors.centerIn: parent
        text: "S"
        color: mark.letterColor
        font.family: AppTheme.fontFamily
        font.weight: Font.ExtraBold
        font.pixelSize: mark.size * 0.55
    }
}
