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
    // Opens at 62 % of the window; the strip at the top drags it between 40 % and 92 %.
    property real heightFraction: 0.62
    readonly property real windowHeight: parent ? parent.height : 760
    height: Math.round(windowHeight * heightFraction)
    // Takes the keyboard when it opens, so Esc closes it and Tab walks it.
    focus: true
    onAboutToShow: heightFraction = 0.62
    background: Rectangle {
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Connection details"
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
        id: content
        anchors.fill: parent
        anchors.topMargin: 22
        focus: true
        active: sheet.built
        source: sheet.built ? AppScope.router.screenUrl("ConnectionDetailsSheet") : ""
    }
    Connections {
        target: content.item
        ignoreUnknownSignals: true
        function onCloseRequested() { sheet.close() }
    }

    // The handle and the title: dragging them resizes the sheet; dragging it
    // well below its smallest size closes it. Scene coordinates, since the
    // strip moves with the sheet's top.
    MouseArea {
        objectName: "connectionDetailsDrag"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: 84
        z: 2
        preventStealing: true
        cursorShape: Qt.SizeVerCursor
        property real startSceneY: 0
        property real startFraction: 0
        property real rawFraction: 0
        onPressed: (mouse) => {
            startSceneY = mapToItem(null, mouse.x, mouse.y).y
            startFraction = sheet.heightFraction
            rawFraction = startFraction
        }
        onPositionChanged: (mouse) => {
            const dy = mapToItem(null, mouse.x, mouse.y).y - startSceneY
            rawFraction = startFraction - dy / sheet.windowHeight
            sheet.heightFraction = Math.max(0.40, Math.min(0.92, rawFraction))
        }
        onReleased: if (rawFraction < 0.30) sheet.close()
    }

    Column {
        visible: !sheet.built
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 40
        spacing: 10
        HeadingText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Connection details"
        }
        BodyText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "This sheet is on its way."
            color: AppTheme.colors.muted
        }
    }
}
