import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// The first tab: state badge, the connection button with its timer, the
// server card, the compact statistics and the way to the connection details.
Item {
    id: page
    objectName: "vpnHomePage"

    readonly property ConnectionNotifier connection: AppScope.connection
    readonly property AccountState account: AppScope.account
    // The state the page shows; follows the controller.
    property string connectionState: connection ? connection.connectionStateName : "disconnected"
    // The live figures change every second or two; while the page cannot be
    // seen they hold still and catch up when it shows.
    readonly property bool figuresShown: visible && Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized
    HomeFigures {
        id: figures
        live: page.figuresShown
    }

    signal menuRequested()
    signal detailsRequested()

    // Where the keyboard returns when the drawer or the details sheet closes.
    function focusMenuButton() { header.focusMenuButton() }
    function focusDetailsButton() { details.forceActiveFocus(Qt.TabFocusReason) }

    HomePageController { id: controller }

    // Once per page, after its first frame.
    Component.onCompleted: Qt.callLater(controller.initialise)

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        HomeHeader {
            id: header
            Layout.fillWidth: true
            premium: page.account ? page.account.isPremium : false
            onMenuClicked: page.menuRequested()
            onCrownClicked: controller.openPlanPage(premium)
        }

        ConnectionStatusBadge {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 6
            connectionState: page.connectionState
        }

        KillSwitchBanner {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: visible ? 8 : 0
            Layout.preferredHeight: implicitHeight
            blocking: page.connection ? page.connection.killSwitchBlocking : false
            onReconnectRequested: controller.pressConnect()
            onStopRequested: page.connection.disconnect()
        }

        NoResponseBanner {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: visible ? 8 : 0
            Layout.preferredHeight: implicitHeight
            showing: AppScope.handshake ? AppScope.handshake.noResponse : false
            onReconnectRequested: AppScope.handshake.reconnect()
        }

        // The button and the timer, centred in what is left and scaled down
        // when the window is short.
        Item {
            id: stage
            Layout.fillWidth: true
            Layout.fillHeight: true
            Column {
                id: hero
                anchors.centerIn: parent
                spacing: 0
                scale: Math.min(1.0, stage.height / implicitHeight)
                ConnectionButton {
                    id: button
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: 220
                    height: 220
                    connectionState: page.connectionState
                    onTapped: controller.pressConnect()
                }
                ConnectionTimer {
                    anchors.horizontalCenter: parent.horizontalCenter
                    connectionState: page.connectionState
                    elapsedText: figures.elapsedText
                    capped: figures.capped
                    remainingText: figures.remainingText
                }
            }
        }

        ServerCard {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.preferredHeight: implicitHeight
            server: controller.displayServer
            favourite: controller.isFavourite
            onClicked: AppScope.router.push("/servers")
            onFavouriteToggled: controller.toggleFavourite()
        }

        CompactStatsRow {
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.preferredHeight: implicitHeight
            connectionState: page.connectionState
            figures: figures
        }

        Button {
            id: details
            objectName: "connectionDetailsButton"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 8
            Layout.bottomMargin: 6
            flat: true
            // The name screen readers read; the label below draws it with its icon.
            text: "Connection details"
            Accessible.role: Accessible.Button
            Accessible.name: text
            Keys.onReturnPressed: (event) => { event.accepted = true; details.clicked() }
            Keys.onEnterPressed: (event) => { event.accepted = true; details.clicked() }
            onClicked: page.detailsRequested()
            background: Rectangle {
                radius: 18
                color: details.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.12) : "transparent"
                FocusRing { target: details; cornerRadius: 18 }
            }
            contentItem: Row {
                spacing: 6
                IconLabel {
                    icon: Icons.arrowUp
                    size: 16
                    color: AppTheme.colors.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                BodyText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: details.text
                    color: AppTheme.colors.primaryText
                    font.weight: Font.DemiBold
                }
            }
        }
    }
}
