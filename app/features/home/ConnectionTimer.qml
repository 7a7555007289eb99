import QtQuick
import Selu

// The elapsed time of the live connection and, for a capped session, the
// time left. Shows nothing unless connected. The texts come ready from
// HomeFigures, so a tick only hands over a string.
Column {
    id: timer
    objectName: "connectionTimer"
    property string connectionState: "disconnected"
    // "HH:MM:SS" since the connection started.
    property string elapsedText: "00:00:00"
    // Whether the session has a cap, and what is left of it.
    property bool capped: false
    property string remainingText

    visible: connectionState === "connected"
    spacing: 8

    Text {
        objectName: "connectionTimerText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: timer.elapsedText
        color: AppTheme.colors.text
        font.family: AppTheme.monoFamily
        font.pixelSize: AppTheme.textSize.figure
        font.weight: Font.Medium
        font.letterSpacing: 1
    }

    Rectangle {
        objectName: "sessionRemainingPill"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: timer.capped
        width: pillRow.implicitWidth + 20
        height: 26
        radius: 13
        color: AppTheme.withAlpha(AppTheme.busyAmber, 0.14)
        border.color: AppTheme.withAlpha(AppTheme.busyAmber, 0.4)
        Row {
            id: pillRow
            anchors.centerIn: parent
            spacing: 5
            IconLabel {
                icon: Icons.timer
                size: 14
                color: AppTheme.colors.busyText
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "sessionRemainingText"
                anchors.verticalCenter: parent.verticalCenter
                text: timer.remainingText
                color: AppTheme.colors.busyText
                font.family: AppTheme.fontFamily
                font.pixelSize: AppTheme.textSize.caption
                font.weight: Font.DemiBold
            }
        }
    }
}
