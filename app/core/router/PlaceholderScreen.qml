import QtQuick
import Selu
import QtQuick.Controls

// Stands in for a screen that is not built yet: names its route and offers
// the way back.
Page {
    id: page
    objectName: "placeholderScreen"
    property string routePath
    property var params: ({})
    property string routeError
    property string screenName

    background: Rectangle { color: AppTheme.colors.background }

    header: ScreenTitleBar {
        title: page.screenName.replace(/Screen$/, "").replace(/([a-z])([A-Z])/g, "$1 $2")
    }

    Column {
        anchors.centerIn: parent
        spacing: 10
        width: parent.width - 64
        IconLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Icons.info
            size: 40
            color: AppTheme.colors.muted
        }
        Text {
            objectName: "placeholderRoute"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.routePath
            color: AppTheme.colors.text
            font.family: AppTheme.monoFamily
            font.pixelSize: 18
        }
        Text {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "This screen is on its way."
            color: AppTheme.colors.muted
            font.pixelSize: 14
        }
    }
}
