import QtQuick
import QtQuick.Layouts
import Selu

// Down, up, data used and ping of the live session, in one card. Shows
// dashes unless connected with a snapshot.
ElevatedCard {
    id: row
    objectName: "compactStatsRow"
    property string connectionState: "disconnected"
    // The page's HomeFigures: the texts come ready, a tick only hands them over.
    property HomeFigures figures
    readonly property bool active: connectionState === "connected" && !!figures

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
            value: row.active ? row.figures.downloadText : "—"
            live: row.active && row.figures.ratesLive
        }
        CompactStat {
            objectName: "compactStatUp"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.upload
            label: "Up"
            value: row.active ? row.figures.uploadText : "—"
            live: row.active && row.figures.ratesLive
        }
        CompactStat {
            objectName: "compactStatData"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.dataUsage
            label: "Data"
            value: row.active ? row.figures.dataText : "—"
            live: row.active && row.figures.dataLive
        }
        CompactStat {
            objectName: "compactStatPing"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredWidth: 1
            icon: Icons.speedometer
            label: "Ping"
            value: row.active ? row.figures.pingText : "—"
            live: row.active && row.figures.pingLive
        }
    }
}
