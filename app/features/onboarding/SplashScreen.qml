import QtQuick
import QtQuick.Controls
import Selu

// The first screen of every start: the product mark while the start-up
// check decides between the onboarding and the home screen.
Page {
    id: screen
    objectName: "splashScreen"
    property string routePath
    property var params: ({})
    property string routeError
    property string screenName

    background: Rectangle { color: AppTheme.colors.background }

    SplashCheck {
        id: check
        objectName: "splashCheck"
    }

    Column {
        anchors.centerIn: parent
        spacing: 18
        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 88
            height: 88
            radius: 24
            color: AppTheme.colors.raisedSurface
            border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.35)
            TitleText {
                anchors.centerIn: parent
                text: "S"
                color: AppTheme.colors.primary
                font.weight: Font.ExtraBold
                size: AppTheme.textSize.display
            }
        }
        TitleText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Selu VPN"
            size: AppTheme.textSize.titleLarge
        }
        BusyIndicator {
            objectName: "splashProgress"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 32
            height: 32
            running: true
        }
    }
}
