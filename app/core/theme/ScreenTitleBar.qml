import QtQuick
import Selu
import QtQuick.Controls

// A flat title bar with the title centred and a back button when the page
// can be closed.
ToolBar {
    id: bar
    property string title
    property bool showBack: AppScope.router.canPop
    signal backClicked()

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
    IconButton {
        objectName: "backButton"
        visible: bar.showBack
        anchors.left: parent.left
        anchors.leftMargin: 4
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.back
        tip: "Back"
        onClicked: {
            bar.backClicked()
            AppScope.router.pop()
        }
    }
    Text {
        anchors.centerIn: parent
        text: bar.title
        Accessible.role: Accessible.Heading
        Accessible.name: text
        color: AppTheme.colors.text
        font.family: AppTheme.fontFamily
        font.pixelSize: 17
        font.weight: Font.DemiBold
    }
}
