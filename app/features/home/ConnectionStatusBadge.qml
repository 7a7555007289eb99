import QtQuick
import Selu

// The pill that names the connection state, with a dot in the state's colour.
Rectangle {
    id: badge
    objectName: "connectionStatusBadge"
    property string connectionState: "disconnected"
    readonly property color stateColor: HomeFormat.statusColor(connectionState)
    readonly property string text: HomeFormat.statusText(connectionState)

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
        Text {
            objectName: "connectionStatusText"
            anchors.verticalCenter: parent.verticalCenter
            text: badge.text
            color: badge.stateColor
            font.family: AppTheme.fontFamily
            font.pixelSize: 12
            font.weight: Font.Bold
            font.letterSpacing: 1.2
        }
    }
}
