import QtQuick
import Selu

// The pill that names the connection state, with a dot in the state's colour.
// Screen readers hear each new state: it is a status line whose name follows
// the text, in sentence case so that it is read as words ("You are connected").
Rectangle {
    id: badge
    objectName: "connectionStatusBadge"
    property string connectionState: "disconnected"
    readonly property color stateColor: HomeFormat.statusColor(connectionState)
    readonly property string text: HomeFormat.statusText(connectionState)
    readonly property string spokenText: text.length > 0 ? text.charAt(0) + text.slice(1).toLowerCase() : ""

    Accessible.role: Accessible.StatusBar
    Accessible.name: spokenText

    implicitWidth: row.implicitWidth + 28
    implicitHeight: 32
    radius: height / 2
    color: AppTheme.withAlpha(stateColor, 0.12)
    border.color: AppTheme.withAlpha(stateColor, 0.35)
    border.width: 1
    Behavior on color { ColorAnimation { duration: 200 } }

    Row {
        id: row
        anchors.centerIn: parent
        spacing: 8
        Rectangle {
            objectName: "connectionStatusDot"
            width: 8
            height: 8
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: badge.stateColor
        }
        CaptionText {
            objectName: "connectionStatusText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.text
            color: AppTheme.textOn(badge.stateColor)
            font.weight: Font.Bold
            font.letterSpacing: 1.2
        }
    }
}
