import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// The "Stats" tab: the current session (timer, server, load, address), the
// three live figures and the throughput charts, in one scrolling column.
// Everything follows the connection and the live statistics; on disconnect
// every value goes back to "—".
AppScreen {
    id: screen
    objectName: "statsScreen"
    // The page's name for screen readers.
    title: "Statistics"
    property bool embedded: false
    popOnEscape: !embedded

    readonly property ConnectionNotifier connection: AppScope.connection
    readonly property ServerCatalogue catalogue: AppScope.catalogue
    readonly property string connectionState: connection ? connection.connectionStateName : "disconnected"
    readonly property bool connected: connectionState === "connected"
    // The live figures change every second or two; while the page cannot be
    // seen they hold still and catch up when it shows.
    readonly property bool figuresShown: visible && Window.visibility !== Window.Hidden
                                         && Window.visibility !== Window.Minimized
    LiveValue {
        id: liveStats
        live: screen.figuresShown
        source: AppScope.sessionStats ? AppScope.sessionStats.stats : undefined
    }
    // The timers' texts (the header's and the throughput card's duration),
    // made in C++ at each tick as on the home page.
    HomeFigures {
        id: figures
        live: screen.figuresShown
    }
    LiveValue {
        id: liveHandshake
        live: screen.figuresShown
        source: AppScope.handshake ? AppScope.handshake.ageText : "—"
    }
    // The latest selu::SessionStats.
    readonly property var stats: liveStats.value
    readonly property bool active: connected && !!stats && !stats.isEmptySnapshot
    // The selected server, else the recommended one; `valid` false for none.
    readonly property var shownServer: {
        if (!catalogue)
            return undefined
        const selected = catalogue.selectedServer
        return selected.valid ? selected : catalogue.recommendedServer
    }
    // Whether the ad configuration asks for the promotion card in place of the
    // throughput card (a free account with ads and the statistics placement on).
    property bool promotionPlacement: AppScope.monetization ? AppScope.monetization.statsPromoVisible : false

    FocusFollower { flickable: flick }

    Flickable {
        id: flick
        objectName: "statsScroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            x: 20
            y: 8
            width: flick.width - 40
            spacing: 16

            // Header: the title and the connection's badge.
            Item {
                Layout.fillWidth: true
                implicitHeight: 56
                TitleText {
                    anchors.left: parent.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Statistics"
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                ConnectionStatusBadge {
                    objectName: "statsStatusBadge"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    connectionState: screen.connectionState
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // The session.
            ElevatedCard {
                objectName: "statsSessionCard"
                Layout.fillWidth: true
                implicitHeight: session.implicitHeight + 32
                ColumnLayout {
                    id: session
                    anchors.fill: parent
                    anchors.margins: 16
                    spacing: 6
                    BodyText {
                        text: "Current Session"
                        color: AppTheme.colors.muted
                        size: AppTheme.textSize.small
                        font.weight: Font.DemiBold
                        font.letterSpacing: 0.4
                    }
                    Item {
                        Layout.fillWidth: true
                        implicitHeight: Math.max(timer.implicitHeight, 44)
                        Layout.topMargin: 4
                        Layout.bottomMargin: 6
                        ConnectionTimer {
                            id: timer
                            objectName: "statsTimer"
                            anchors.horizontalCenter: parent.horizontalCenter
                            anchors.verticalCenter: parent.verticalCenter
                            connectionState: screen.connectionState
                            elapsedText: figures.elapsedText
                            capped: figures.capped
                            remainingText: figures.remainingText
                        }
                        MonoText {
                            objectName: "statsTimerIdle"
                            visible: !screen.connected
                            anchors.centerIn: parent
                            text: "--:--:--"
                            color: AppTheme.colors.muted
                            size: AppTheme.textSize.figure
                            font.weight: Font.Medium
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "Not connected"
                        }
                    }
                    StatRow {
                        objectName: "statsServer"
                        Layout.fillWidth: true
                        label: "Server"
                        value: StatsFormat.serverText(screen.shownServer)
                    }
                    StatRow {
                        objectName: "statsServerLoad"
                        Layout.fillWidth: true
                        label: "Server Load"
                        value: StatsFormat.loadText(screen.shownServer)
                    }
                    StatRow {
                        objectName: "statsIpAddress"
                        Layout.fillWidth: true
                        label: "IP Address"
                        monospace: true
                        value: StatsFormat.addressText(screen.shownServer)
                    }
                    StatRow {
                        objectName: "statsHandshake"
                        Layout.fillWidth: true
                        label: "Last handshake"
                        value: liveHandshake.value
                    }
                }
            }

            // The three live figures.
            RowLayout {
                Layout.fillWidth: true
                spacing: 12
                MetricCard {
                    objectName: "statsDownload"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: Icons.download
                    label: "Download"
                    value: screen.active ? screen.stats.downloadLabel : "—"
                    live: screen.active && screen.stats.hasRates
                }
                MetricCard {
                    objectName: "statsUpload"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: Icons.upload
                    label: "Upload"
                    value: screen.active ? screen.stats.uploadLabel : "—"
                    live: screen.active && screen.stats.hasRates
                }
                MetricCard {
                    objectName: "statsPing"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    icon: Icons.speedometer
                    label: "Ping"
                    value: screen.active ? screen.stats.pingLabel : "—"
                    live: screen.active && screen.stats.hasPing
                }
            }

            AdaptiveStatsSection {
                Layout.fillWidth: true
                premium: AppScope.account ? AppScope.account.isPremium : false
                promotion: screen.promotionPlacement
                stats: screen.stats
                connected: screen.connected
                downloadSamples: AppScope.sparklineHistory ? AppScope.sparklineHistory.download : []
                uploadSamples: AppScope.sparklineHistory ? AppScope.sparklineHistory.upload : []
                elapsedText: figures.elapsedText
            }
        }
    }
}
