import QtQuick
import QtQuick.Controls
import Selu

// The product, its version, and the privacy and terms pages.
AppScreen {
    id: screen
    objectName: "aboutScreen"

    AboutController { id: controller }

    header: ScreenTitleBar { title: "About" }

    Column {
        anchors.top: parent.top
        anchors.topMargin: 40
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.margins: 24
        spacing: 12

        ProductMark {
            anchors.horizontalCenter: parent.horizontalCenter
            size: 84
        }
        TitleText {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Selu VPN"
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BodyText {
            objectName: "aboutVersion"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Version " + controller.version
            color: AppTheme.colors.muted
        }
        Item { width: 1; height: 16 }
        ElevatedCard {
            width: parent.width
            height: links.implicitHeight
            Column {
                id: links
                width: parent.width
                Repeater {
                    model: [
                        { name: "aboutPrivacy", label: "Privacy Policy", icon: Icons.shieldOutline },
                        { name: "aboutTerms", label: "Terms of Service", icon: Icons.info }
                    ]
                    delegate: ItemDelegate {
                        id: row
                        required property var modelData
                        required property int index
                        objectName: modelData.name
                        width: links.width
                        height: 56
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.Link
                        Accessible.name: modelData.label
                        Keys.onReturnPressed: row.clicked()
                        Keys.onEnterPressed: row.clicked()
                        onClicked: index === 0 ? controller.openPrivacy() : controller.openTerms()
                        background: Rectangle {
                            radius: 16
                            color: row.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.1) : "transparent"
                            FocusRing { target: row; cornerRadius: 16; anchors.margins: 2 }
                        }
                        contentItem: Row {
                            leftPadding: 8
                            spacing: 14
                            IconLabel {
                                anchors.verticalCenter: parent.verticalCenter
                                icon: row.modelData.icon
                                size: 22
                            }
                            BodyText {
                                anchors.verticalCenter: parent.verticalCenter
                                width: links.width - 100
                                text: row.modelData.label
                                size: AppTheme.textSize.bodyLarge
                            }
                            IconLabel {
                                anchors.verticalCenter: parent.verticalCenter
                                icon: Icons.chevronRight
                                size: 20
                                color: AppTheme.colors.muted
                            }
                        }
                    }
                }
            }
        }
    }
}
