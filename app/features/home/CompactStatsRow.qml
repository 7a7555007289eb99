import QtQuick
import QtQuick.Layouts
import Selu

// Down, up, data used and ping of the live session, in one card. Shows
// dashes unless connected with a snapshot.
ElevatedCard {
    id: row
    objectName: "compactStatsRow"
    property string connectionState: "disconnected"
    // The latest selu::SessionStats, or undefined for none.
    property var stats
    readonly property bool active: connectionState === "connected" && !!stats && !stats.isEmptySnapshot
    readonly property bool ratesLive: active && stats.hasRates

    implicitHeight: 72

    RowLayout {
        anchors.fill: parent
        anchors.margins: 4
        spacing: 0
        CompactStat {
            objectName: "compactStatDown"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.download
            label: "Down"
            value: row.active ? row.stats.downloadLabel : "—"
            live: row.ratesLive
        }
        CompactStat {
            objectName: "compactStatUp"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.upload
            label: "Up"
            value: row.active ? row.stats.uploadLabel : "—"
            live: row.ratesLive
        }
        CompactStat {
            objectName: "compactStatData"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.dataUsage
            label: "Data"
            value: row.active ? row.stats.dataLabel : "—"
            live: row.active && row.stats.hasDataUsed
        }
        CompactStat {
            objectName: "compactStatPing"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.speedometer
            label: "Ping"
            value: row.active ? row.stats.pingLabel : "—"
            live: row.active && row.stats.hasPing
        }
    }
}
