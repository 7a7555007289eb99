import QtQuick
import Selu

// The product mark: a rounded square with the product name's initial.
Rectangle {
    id: mark
    property real size: 36
    // The mark is a logo: its letter stays white in both themes.
    property color letterColor: "#FFFFFF"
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
