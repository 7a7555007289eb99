import QtQuick
import Selu

// A short message at the bottom of the screen. Showing one replaces any
// message still on screen; it goes away by itself after a few seconds.
// Screen readers are told as it appears: an alert whose name is the message.
Rectangle {
    id: snack
    objectName: "snackBar"
    property alias text: label.text
    property int durationMs: 4000
    property color tint: AppTheme.scheme.snackBackground

    Accessible.role: Accessible.AlertMessage
    Accessible.name: visible ? text : ""

    function show(message, background) {
        hideTimer.stop()
        label.text = message
        snack.color = background === undefined ? snack.tint : background
        snack.visible = true
        snack.opacity = 1
        hideTimer.restart()
    }
    function hide() {
        hideTimer.stop()
        snack.opacity = 0
        snack.visible = false
    }

    visible: false
    opacity: 0
    z: 100
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    anchors.margins: 14
    height: label.implicitHeight + 28
    radius: 10
    color: tint
    Behavior on opacity { NumberAnimation { duration: 150 } }

    BodyText {
        id: label
        objectName: snack.objectName + "Text"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 16
        wrapMode: Text.WordWrap
        color: "#FFFFFF"
    }

    Timer {
        id: hideTimer
        interval: snack.durationMs
        onTriggered: snack.hide()
    }
}
