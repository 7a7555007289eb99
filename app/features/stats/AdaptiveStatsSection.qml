import QtQuick
import Selu

// The statistics screen's last card: the upgrade promotion for a free user
// when the ad configuration's statistics-card placement is on, otherwise the
// throughput card.
Item {
    id: section
    objectName: "adaptive_stats_section"
    property bool premium: false
    // The remote ad configuration is enabled and its statistics-card placement is on.
    property bool promotion: false
    property var stats
    property bool connected: false
    property var downloadSamples: []
    property var uploadSamples: []
    property string elapsedText: "00:00:00"

    readonly property bool showsPromotion: !premium && promotion

    implicitHeight: showsPromotion ? promo.implicitHeight : throughput.implicitHeight

    Loader {
        id: promo
        objectName: "stats_upgrade_promo"
        anchors.left: parent.left
        anchors.right: parent.right
        active: section.showsPromotion
        visible: active
        sourceComponent: StatsUpgradePromo {}
    }

    SparklineSummaryCard {
        id: throughput
        visible: !section.showsPromotion
        anchors.left: parent.left
        anchors.right: parent.right
        height: implicitHeight
        stats: section.stats
        connected: section.connected
        downloadSamples: section.downloadSamples
        uploadSamples: section.uploadSamples
        elapsedText: section.elapsedText
    }
}
