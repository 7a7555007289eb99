import QtQuick
import QtQuick.Layouts
import Selu

// Shown while connected when the server has stopped answering WireGuard
// handshakes: says so and offers to reconnect to the same server. The
// connection's state stays as it is; the banner goes once a handshake comes
// or the user disconnects.
Rectangle {
    id: banner
    objectName: "noResponseBanner"
    property bool showing: false
    signal reconnectRequested()

    visible: showing
    implicitHeight: visible ? row.implicitHeight + 24 : 0
    radius: 12
    color: AppTheme.withAlpha(AppTheme.busyAmber, 0.14)
    border.color: AppTheme.withAlpha(AppTheme.busyAmber, 0.6)

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.margins: 12
        spacing: 12
        BodyText {
            objectName: "noResponseMessage"
            Layout.fillWidth: true
            text: "No response from the server"
            wrapMode: Text.WordWrap
            font.weight: Font.DemiBold
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        PrimaryButton {
            objectName: "noResponseReconnect"
            text: "Reconnect"
            implicitHeight: 40
            implicitWidth: 120
            onTriggered: banner.reconnectRequested()
        }
    }
}
