import QtQuick
import Selu

// The home page's top bar: the drawer's menu button, the product name and
// the crown that leads to the plans (or, for premium users, the dashboard).
Item {
    id: header
    objectName: "homeHeader"
    property bool premium: false
    signal menuClicked()
    signal crownClicked()

    implicitHeight: 56

    function focusMenuButton() { menu.forceActiveFocus(Qt.TabFocusReason) }

    IconButton {
        id: menu
        objectName: "menuButton"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        glyph: Icons.menu
        glyphSize: 24
        tip: "Menu"
        onClicked: header.menuClicked()
    }

    Row {
        anchors.centerIn: parent
        spacing: 10
        ProductMark {
            size: 30
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true // the name beside it says it
        }
        HeadingText {
            objectName: "homeTitle"
            anchors.verticalCenter: parent.verticalCenter
            Accessible.role: Accessible.Heading
            Accessible.name: text
            text: "Selu VPN"
        }
    }

    IconButton {
        id: crown
        objectName: "crownButton"
        readonly property string tooltipText: tip
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        tip: header.premium ? "Manage subscription" : "Upgrade to Premium"
        contentItem: Item {
            CrownIcon {
                objectName: "crownIcon"
                anchors.centerIn: parent
                filled: header.premium
                color: header.premium ? AppTheme.amber : AppTheme.colors.primary
            }
        }
        onClicked: header.crownClicked()
    }
}
