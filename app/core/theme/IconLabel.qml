import QtQuick
import Selu

// One glyph of the bundled icon font (see Icons).
Text {
    property alias icon: label.text
    property real size: 22
    id: label
    font.family: AppTheme.iconFamily
    font.pixelSize: size
    color: AppTheme.colors.icon
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
