import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// A row with an on/off switch. It shows `on` as given and asks for the
// other value through `toggled`; the setting itself lives elsewhere. A press,
// Space or Enter toggles; screen readers hear a check box and its state (a
// check box underneath, since the controls report a plain button's role
// whatever the row says).
CheckBox {
    id: row
    property string glyph
    property string title
    property string subtitle
    // The setting's current value (bound by the screen).
    property bool on: false
    signal toggled(bool value)

    function flip() { row.toggled(!row.on) }

    // The setting decides: a press never changes the box by itself.
    checked: on
    nextCheckState: function() { return row.on ? Qt.Checked : Qt.Unchecked }
    indicator: null
    padding: 0
    spacing: 0

    implicitHeight: 64
    width: parent ? parent.width : implicitWidth
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    text: title

    Accessible.role: Accessible.CheckBox
    Accessible.name: title
    Accessible.description: subtitle
    Accessible.checkable: true
    Accessible.checked: on
    Accessible.onPressAction: row.flip()
    Accessible.onToggleAction: row.flip()

    onClicked: row.flip()
    Keys.onReturnPressed: (event) => { event.accepted = true; row.flip() }
    Keys.onEnterPressed: (event) => { event.accepted = true; row.flip() }

    background: Rectangle {
        radius: 16
        color: row.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.12)
             : row.hovered ? AppTheme.withAlpha(AppTheme.colors.primary, 0.05) : "transparent"
        FocusRing { target: row; cornerRadius: 14; anchors.margins: 3 }
    }

    contentItem: RowLayout {
        spacing: 14
        IconLabel {
            Layout.leftMargin: 16
            icon: row.glyph
            size: 22
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                width: parent.width
                text: row.title
                size: AppTheme.textSize.bodyLarge
                font.weight: Font.Medium
            }
            CaptionText {
                width: parent.width
                text: row.subtitle
                wrapMode: Text.WordWrap
            }
        }
        // The switch's track and knob.
        Rectangle {
            objectName: row.objectName.length > 0 ? row.objectName + "Track" : ""
            Layout.rightMargin: 16
            width: 46
            height: 26
            radius: 13
            color: row.on ? AppTheme.colors.primary : AppTheme.withAlpha(AppTheme.colors.muted, 0.35)
            Rectangle {
                width: 20
                height: 20
                radius: 10
                y: 3
                x: row.on ? parent.width - width - 3 : 3
                color: "#FFFFFF"
                Behavior on x { enabled: AppTheme.animationMs > 0; NumberAnimation { duration: 120 } }
            }
        }
    }
}
