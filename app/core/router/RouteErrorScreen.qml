import QtQuick
import QtQuick.Controls
import Selu

// Shown when a page cannot be built: an unknown path or a parameter of the
// wrong type.
Page {
    id: page
    objectName: "routeErrorScreen"
    property string routePath
    property var params: ({})
    property string routeError
    property string screenName

    background: Rectangle { color: AppTheme.colors.background }
    header: ScreenTitleBar { title: "Page not found" }

    Column {
        anchors.centerIn: parent
        spacing: 10
        width: parent.width - 64
        IconLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Icons.alert
            size: 40
            color: AppTheme.colors.error
        }
        BodyText {
            objectName: "routeErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: page.routeError
        }
    }
}
