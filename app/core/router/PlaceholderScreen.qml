import QtQuick
import QtQuick.Controls
import Selu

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
        MonoText {
            objectName: "placeholderRoute"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: page.routePath
            size: AppTheme.textSize.heading
        }
        BodyText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "This screen is on its way."
            color: AppTheme.colors.muted
        }
    }
}
