import QtQuick
import QtQuick.Controls
import Selu

// A screen's main action: a filled, rounded button. While `busy` it shows a
// progress ring and takes no presses, but keeps its focus. Use `triggered`
// (not `clicked`): it is what a press, Space or Enter gives when not busy.
AbstractButton {
    id: control
    property bool busy: false
    property color fill: AppTheme.colors.primary
    property color textColor: AppTheme.colors.textOnPrimary
    // A glyph of Icons before the text, or nothing.
    property string glyph: ""
    property bool outlined: false
    signal triggered()

    implicitHeight: 50
    implicitWidth: Math.max(160, label.implicitWidth + 48)
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    opacity: enabled ? 1 : 0.5

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: busy ? "In progress" : ""
    Accessible.onPressAction: control.fire()

    function fire() {
        if (!control.busy && control.enabled)
            control.triggered()
    }
    onClicked: fire()
    Keys.onReturnPressed: (event) => { event.accepted = true; control.fire() }
    Keys.onEnterPressed: (event) => { event.accepted = true; control.fire() }

    background: Rectangle {
        radius: 14
        color: control.outlined ? "transparent"
             : control.down ? Qt.darker(control.fill, 1.12)
             : control.hovered ? Qt.lighter(control.fill, 1.06) : control.fill
        border.width: control.outlined ? 1.5 : 0
        border.color: control.fill
        FocusRing { target: control; cornerRadius: 14 }
    }

    contentItem: Item {
        implicitWidth: row.implicitWidth
        implicitHeight: row.implicitHeight
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 8
            visible: !control.busy
            IconLabel {
                visible: control.glyph.length > 0
                icon: control.glyph
                size: 20
                color: control.outlined ? AppTheme.textOn(control.fill) : control.textColor
                anchors.verticalCenter: parent.verticalCenter
            }
            HeadingText {
                id: label
                anchors.verticalCenter: parent.verticalCenter
                text: control.text
                color: control.outlined ? AppTheme.textOn(control.fill) : control.textColor
                size: AppTheme.textSize.lead
                font.weight: Font.DemiBold
            }
        }
        BusyIndicator {
            objectName: control.objectName.length > 0 ? control.objectName + "Progress" : ""
            anchors.centerIn: parent
            width: 28
            height: 28
            running: control.busy
            visible: control.busy
        }
    }
}
