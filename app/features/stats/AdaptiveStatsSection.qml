import QtQuick
import Selu

// The statistics screen's last card: the upgrade promotion for a free user
// when the ad configuration's statistics-card placement is on, otherwise the
// throughput card. The promotion card is the monetization's
// StatsUpgradePromo.qml; until it exists the throughput card stands in.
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
    property real elapsedMs: 0

    readonly property bool promoAvailable: AppScope.router.screenExists("StatsUpgradePromo")
    readonly property bool showsPromotion: !premium && promotion && promoAvailable

    implicitHeight: showsPromotion ? promo.implicitHeight : throughput.implicitHeight

    Loader {
        id: promo
        objectName: "stats_upgrade_promo"
        anchors.left: parent.left
        anchors.right: parent.right
        active: section.showsPromotion
        visible: active
        source: active ? AppScope.router.screenUrl("StatsUpgradePromo") : ""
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
        elapsedMs: section.elapsedMs
    }
}
