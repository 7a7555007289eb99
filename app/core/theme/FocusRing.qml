import QtQuick
import Selu

// The keyboard focus mark our controls draw around themselves: a ring in the
// theme's focus colour, outside the control so it shows on any fill.
Rectangle {
    id: ring
    // The control whose focus it shows.
    property Item target: parent
    property real cornerRadius: 10
    readonly property bool shown: target && (target.visualFocus !== undefined ? target.visualFocus : target.activeFocus)

    anchors.fill: parent
    anchors.margins: -3
    radius: cornerRadius + 3
    color: "transparent"
    border.width: 2
    border.color: AppTheme.colors.focusRing
    visible: shown
}
