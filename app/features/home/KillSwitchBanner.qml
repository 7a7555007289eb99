import QtQuick
import QtQuick.Layouts
import Selu

// Shown while the kill switch holds the internet blocked after the tunnel was
// lost: says so, offers to reconnect, and lets the user stop blocking
// (a disconnect, which lifts the block).
Rectangle {
    id: banner
    objectName: "killSwitchBanner"
    property bool blocking: false
    signal reconnectRequested()
    signal stopRequested()

    visible: blocking
    implicitHeight: visible ? column.implicitHeight + 24 : 0
    radius: 12
    color: AppTheme.withAlpha(AppTheme.colors.error, 0.1)
    border.color: AppTheme.withAlpha(AppTheme.colors.error, 0.4)

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        BodyText {
            id: message
            Layout.fillWidth: true
            text: "The VPN connection was lost. The kill switch is blocking the internet until you reconnect."
            wrapMode: Text.WordWrap
            color: AppTheme.colors.errorText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        RowLayout {
            spacing: 12
            PrimaryButton {
                objectName: "killSwitchReconnect"
                text: "Reconnect"
                implicitHeight: 40
                onTriggered: banner.reconnectRequested()
            }
            TextLink {
                objectName: "killSwitchStop"
                text: "Stop blocking"
                color: AppTheme.colors.errorText
                onClicked: banner.stopRequested()
            }
        }
    }
}
