import QtQuick
import QtQuick.Controls
import Selu

// A round button showing one glyph. Its tooltip is also its name for screen
// readers. Presses, Space and Enter give `clicked`.
AbstractButton {
    id: control
    property string glyph
    property string tip
    property color color: AppTheme.colors.text
    property real glyphSize: 22

    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.45

    Accessible.role: Accessible.Button
    Accessible.name: tip
    // Qt hands a screen reader's press to a disabled control as well.
    Accessible.onPressAction: if (control.enabled) control.clicked()

    ToolTip.visible: tip.length > 0 && (hovered || visualFocus)
    ToolTip.text: tip
    ToolTip.delay: 500

    Keys.onReturnPressed: (event) => { event.accepted = true; control.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; control.clicked() }

    background: Rectangle {
        radius: width / 2
        color: control.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.18)
             : control.hovered ? AppTheme.withAlpha(AppTheme.colors.primary, 0.08) : "transparent"
        FocusRing { target: control; cornerRadius: control.width / 2 }
    }
    contentItem: IconLabel {
        icon: control.glyph
        size: control.glyphSize
        color: control.color
    }
}
