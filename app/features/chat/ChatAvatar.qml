import QtQuick
import Selu

// SeluBot's round avatar with the robot glyph.
Rectangle {
    property real size: 32
    width: size
    height: size
    radius: size / 2
    color: AppTheme.withAlpha(AppTheme.colors.primary, 0.16)
    Accessible.ignored: true
    IconLabel {
        anchors.centerIn: parent
        icon: SettingsGlyphs.robot
        size: parent.size * 0.58
        color: AppTheme.colors.primary
    }
}
