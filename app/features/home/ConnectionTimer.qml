import QtQuick
import Selu

// The elapsed time of the live connection and, for a capped session, the
// time left. Shows nothing unless connected.
Column {
    id: timer
    objectName: "connectionTimer"
    property string connectionState: "disconnected"
    // Milliseconds since the connection started.
    property real elapsedMs: 0
    // Milliseconds left of the session, or a negative number for no cap.
    property real remainingMs: -1

    visible: connectionState === "connected"
    spacing: 8

    Text {
        objectName: "connectionTimerText"
        anchors.horizontalCenter: parent.horizontalCenter
        text: HomeFormat.elapsed(timer.elapsedMs)
        color: AppTheme.colors.text
        font.family: AppTheme.monoFamily
        font.pixelSize: 30
        font.weight: Font.Medium
        font.letterSpacing: 1
    }

    Rectangle {
        objectName: "sessionRemainingPill"
        anchors.horizontalCenter: parent.horizontalCenter
        visible: timer.remainingMs >= 0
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
                text: HomeFormat.remaining(Math.max(0, timer.remainingMs))
                color: AppTheme.colors.busyText
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
    }
}
