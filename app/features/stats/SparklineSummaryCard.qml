import QtQuick
import QtQuick.Layouts
import Selu

// "Throughput": the download and upload charts of the last samples, then the
// session's duration and the data used.
ElevatedCard {
    id: card
    objectName: "stats_sparkline_card"
    // The latest selu::SessionStats, or undefined for none.
    property var stats
    property bool connected: false
    property var downloadSamples: []
    property var uploadSamples: []
    // "HH:MM:SS" since the connection started.
    property string elapsedText: "00:00:00"
    readonly property bool active: connected && !!stats && !stats.isEmptySnapshot

    implicitHeight: content.implicitHeight + 32

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 16
        spacing: 12

        HeadingText {
            text: "Throughput"
            size: AppTheme.textSize.lead
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            Repeater {
                model: [
                    { name: "statsDownloadChart", caption: "Download", colour: "#1FD65F" },
                    { name: "statsUploadChart", caption: "Upload", colour: "#34D399" }
                ]
                delegate: Column {
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    spacing: 6
                    CaptionText {
                        text: modelData.caption
                    }
                    Sparkline {
                        objectName: modelData.name
                        width: parent.width
                        height: 32
                        color: modelData.colour
                        samples: modelData.caption === "Download" ? card.downloadSamples : card.uploadSamples
                        Accessible.role: Accessible.Chart
                        Accessible.name: modelData.caption + " throughput over the last " + samples.length + " samples"
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            height: 1
            color: AppTheme.colors.outline
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 16
            SummaryItem {
                objectName: "statsDuration"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "Duration"
                showTimer: card.connected
                timerText: card.elapsedText
            }
            SummaryItem {
                objectName: "statsDataUsed"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                label: "Data used"
                value: card.active ? card.stats.dataLabel : "—"
            }
        }
    }
}
