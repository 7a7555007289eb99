import QtQuick
import QtQuick.Controls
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

    ToolButton {
        objectName: "menuButton"
        anchors.left: parent.left
        anchors.leftMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        background: Item {}
        contentItem: IconLabel { icon: Icons.menu; color: AppTheme.colors.text; size: 24 }
        ToolTip.visible: hovered
        ToolTip.text: "Menu"
        onClicked: header.menuClicked()
    }

    Row {
        anchors.centerIn: parent
        spacing: 10
        ProductMark { size: 30; anchors.verticalCenter: parent.verticalCenter }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Selu VPN"
            color: AppTheme.colors.text
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
        }
    }

    ToolButton {
        id: crown
        objectName: "crownButton"
        readonly property string tooltipText: header.premium ? "Manage subscription" : "Upgrade to Premium"
        anchors.right: parent.right
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        width: 44
        height: 44
        background: Item {}
        contentItem: Item {
            CrownIcon {
                objectName: "crownIcon"
                anchors.centerIn: parent
                filled: header.premium
                color: header.premium ? AppTheme.amber : AppTheme.colors.primary
            }
        }
        ToolTip.visible: hovered
        ToolTip.text: crown.tooltipText
        onClicked: header.crownClicked()
    }
}
