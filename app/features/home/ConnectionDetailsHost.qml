import QtQuick
import QtQuick.Controls
import Selu

// The modal bottom sheet that holds the connection details.
Drawer {
    id: sheet
    objectName: "connectionDetailsSheet"
    edge: Qt.BottomEdge
    modal: true
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    width: parent ? parent.width : 420
    height: Math.min(560, (parent ? parent.height : 760) * 0.75)
    background: Rectangle {
        color: AppTheme.colors.surface
        radius: 20
        Rectangle {
            // Square off the bottom corners.
            anchors.bottom: parent.bottom
            width: parent.width
            height: 20
            color: parent.color
        }
    }

    Rectangle {
        anchors.horizontalCenter: parent.horizontalCenter
        y: 10
        width: 40
        height: 4
        radius: 2
        color: AppTheme.colors.outline
    }

    readonly property bool built: AppScope.router.screenExists("ConnectionDetailsSheet")

    Loader {
        anchors.fill: parent
        anchors.topMargin: 22
        active: sheet.built
        source: sheet.built ? AppScope.router.screenUrl("ConnectionDetailsSheet") : ""
    }

    Column {
        visible: !sheet.built
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 40
        spacing: 10
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Connection details"
            color: AppTheme.colors.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This sheet is on its way."
            color: AppTheme.colors.muted
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
        }
    }
}
