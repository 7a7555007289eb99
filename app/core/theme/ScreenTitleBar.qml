import QtQuick
import Selu
import QtQuick.Controls

// A flat title bar with the title centred and the way back: "Back" when the
// page can be closed, "Home" when it was left alone on the stack.
ToolBar {
    id: bar
    property string title
    // Off where the page is a tab of the home shell rather than a page of its own.
    property bool showBack: true

    height: 56
    background: Rectangle {
        color: AppTheme.colors.surface
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: AppTheme.colors.outline
        }
    }
    BackControl {
        objectName: "backButton"
        visible: bar.showBack && AppScope.router.canGoBack
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
    }
    HeadingText {
        anchors.centerIn: parent
        text: bar.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
        size: AppTheme.textSize.subheading
        font.weight: Font.DemiBold
    }
}
