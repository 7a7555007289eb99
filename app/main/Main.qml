import QtQuick
import QtQuick.Controls

ApplicationWindow {
    id: root
    objectName: "mainWindow"
    title: "Selu VPN"
    width: 420
    height: 760
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 760
    maximumHeight: 760
    visible: true
    color: Theme.background

    Page {
        objectName: "emptyPage"
        anchors.fill: parent
        background: Rectangle { color: Theme.background }
    }
}
