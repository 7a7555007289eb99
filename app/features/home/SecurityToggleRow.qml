import QtQuick
import QtQuick.Controls
import Selu

// A security switch: icon, title, subtitle and a small switch; or, when
// locked, a "Premium" badge in place of the switch. A press, Space or Enter
// gives `toggled` with the opposite value (unlocked) or `lockedPressed`.
//
// A plain focusable item rather than a Controls button: Qt 6.4's controls put
// their own role back when a screen reader starts, and this row must read as
// a check box (or, locked, as a button).
Item {
    id: row
    property string glyph
    property string title
    property string subtitle
    property bool value: false
    property bool locked: false
    readonly property bool activeLook: value && !locked
    readonly property bool down: mouse.pressed || spaceDown
    property bool spaceDown: false

    signal toggled(bool newValue)
    signal lockedPressed()

    function activate() {
        if (row.locked)
            row.lockedPressed()
        else
            row.toggled(!row.value)
    }

    activeFocusOnTab: true
    implicitHeight: Math.max(64, texts.implicitHeight + 24)

    Accessible.role: locked ? Accessible.Button : Accessible.CheckBox
    Accessible.name: title
    Accessible.description: locked ? "Premium. " + subtitle : subtitle
    Accessible.focusable: true
    Accessible.checkable: !locked
    Accessible.checked: activeLook
    Accessible.onPressAction: row.activate()
    Accessible.onToggleAction: row.activate()

    Keys.onReturnPressed: (event) => { event.accepted = true; row.activate() }
    Keys.onEnterPressed: (event) => { event.accepted = true; row.activate() }
    Keys.onSpacePressed: (event) => { event.accepted = true; if (!event.isAutoRepeat) row.spaceDown = true }
    Keys.onReleased: (event) => {
        if (event.key !== Qt.Key_Space || event.isAutoRepeat || !row.spaceDown)
            return
        event.accepted = true
        row.spaceDown = false
        row.activate()
    }
    onActiveFocusChanged: if (!activeFocus) spaceDown = false

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        onClicked: row.activate()
    }

    Rectangle {
        anchors.fill: parent
        radius: 14
        color: row.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.10)
             : mouse.containsMouse ? AppTheme.withAlpha(AppTheme.colors.primary, 0.05) : "transparent"
        FocusRing { target: row; cornerRadius: 14 }
    }
    Item {
        anchors.fill: parent
        Rectangle {
            id: tile
            x: 4
            anchors.verticalCenter: parent.verticalCenter
            width: 40
            height: 40
            radius: 12
            color: row.activeLook ? AppTheme.withAlpha(AppTheme.colors.primary, 0.16)
                                  : AppTheme.withAlpha(AppTheme.colors.muted, 0.12)
            IconLabel {
                anchors.centerIn: parent
                icon: row.glyph
                size: 21
                color: row.activeLook ? AppTheme.colors.primary : AppTheme.colors.muted
            }
        }
        Column {
            id: texts
            anchors.left: tile.right
            anchors.leftMargin: 12
            anchors.right: trailing.left
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            BodyText {
                width: parent.width
                elide: Text.ElideRight
                text: row.title
                size: AppTheme.textSize.bodyLarge
                font.weight: Font.DemiBold
            }
            CaptionText {
                visible: row.subtitle.length > 0
                width: parent.width
                wrapMode: Text.WordWrap
                text: row.subtitle
            }
        }
        Item {
            id: trailing
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: row.locked ? badge.width : track.width
            height: 28
            // The small switch.
            Rectangle {
                id: track
                objectName: row.objectName + "Switch"
                visible: !row.locked
                anchors.verticalCenter: parent.verticalCenter
                width: 44
                height: 24
                radius: 12
                color: row.activeLook ? AppTheme.colors.primary : AppTheme.withAlpha(AppTheme.colors.muted, 0.35)
                Rectangle {
                    x: row.activeLook ? parent.width - width - 3 : 3
                    anchors.verticalCenter: parent.verticalCenter
                    width: 18
                    height: 18
                    radius: 9
                    color: "#FFFFFF"
                    Behavior on x { enabled: AppTheme.animationMs > 0; NumberAnimation { duration: 120 } }
                }
            }
            Rectangle {
                id: badge
                objectName: row.objectName + "Premium"
                visible: row.locked
                anchors.verticalCenter: parent.verticalCenter
                width: badgeText.implicitWidth + 16
                height: 22
                radius: 11
                color: AppTheme.withAlpha(AppTheme.amber, 0.16)
                border.color: AppTheme.withAlpha(AppTheme.amber, 0.5)
                CaptionText {
                    id: badgeText
                    anchors.centerIn: parent
                    text: "Premium"
                    color: AppTheme.colors.amberText
                    size: AppTheme.textSize.tiny
                    font.weight: Font.Bold
                }
            }
        }
    }
}
