import QtQuick
import QtQuick.Controls
import Selu

// The side drawer of the home screen: the product and plan, the secondary
// screens and, for anonymous users, the way to sign in. It takes the keyboard
// when it opens (the first entry has the focus, Tab walks the entries, Esc
// closes it) and gives it back to the menu button when it closes.
Drawer {
    id: drawer
    objectName: "appDrawer"
    property bool premium: false
    property bool signedIn: false
    // The route the drawer asks to open (after it has closed).
    signal navigate(string path)

    width: 290
    edge: Qt.LeftEdge
    focus: true
    background: Rectangle {
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Pane
        Accessible.name: "Menu"
        color: AppTheme.colors.surface
    }
    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    onOpened: entries.itemAt(0).forceActiveFocus(Qt.TabFocusReason)

    function go(path) {
        drawer.close()
        drawer.navigate(path)
    }

    Column {
        id: top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.topMargin: 28
        spacing: 0

        Row {
            x: 20
            spacing: 12
            ProductMark { size: 44 }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 6
                HeadingText {
                    text: "Selu VPN"
                }
                Rectangle {
                    objectName: "planBadge"
                    readonly property color tint: drawer.premium ? AppTheme.amber : AppTheme.colors.primary
                    width: planText.implicitWidth + 14
                    height: 20
                    radius: 10
                    color: AppTheme.withAlpha(tint, 0.16)
                    CaptionText {
                        id: planText
                        objectName: "planBadgeText"
                        anchors.centerIn: parent
                        text: drawer.premium ? "PREMIUM" : "FREE"
                        color: AppTheme.textOn(parent.tint)
                        size: AppTheme.textSize.micro
                        font.weight: Font.Bold
                        font.letterSpacing: 1
                    }
                }
            }
        }

        Item { width: 1; height: 22 }
        Rectangle { width: parent.width; height: 1; color: AppTheme.colors.outline }
        Item { width: 1; height: 8 }

        Repeater {
            id: entries
            model: [
                { name: "drawerSettings", label: "Settings", icon: Icons.settings, path: "/settings" },
                { name: "drawerChat", label: "AI Chat", icon: Icons.chat, path: "/chat" },
                { name: "drawerDevices", label: "Devices", icon: Icons.devices, path: "/devices" },
                { name: "drawerAbout", label: "About", icon: Icons.info, path: "/about" }
            ]
            delegate: ItemDelegate {
                id: entry
                required property var modelData
                objectName: modelData.name
                // Read by screen readers; the row below draws it with its icon.
                text: modelData.label
                width: top.width
                height: 50
                focusPolicy: Qt.StrongFocus
                onClicked: drawer.go(modelData.path)
                Keys.onReturnPressed: (event) => { event.accepted = true; entry.clicked() }
                Keys.onEnterPressed: (event) => { event.accepted = true; entry.clicked() }
                background: Rectangle {
                    color: entry.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.1) : "transparent"
                    FocusRing { target: entry; anchors.margins: 3; cornerRadius: 8 }
                }
                contentItem: Row {
                    leftPadding: 8
                    spacing: 16
                    IconLabel {
                        icon: modelData.icon
                        size: 22
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    BodyText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.label
                        size: AppTheme.textSize.bodyLarge
                    }
                }
            }
        }
    }

    Column {
        visible: !drawer.signedIn
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 24
        spacing: 4
        ItemDelegate {
            id: login
            objectName: "drawerLogin"
            text: "Log in to your account"
            Accessible.description: "Have a paid plan? Log in"
            width: parent.width
            height: 48
            focusPolicy: Qt.StrongFocus
            onClicked: drawer.go("/login")
            Keys.onReturnPressed: (event) => { event.accepted = true; login.clicked() }
            Keys.onEnterPressed: (event) => { event.accepted = true; login.clicked() }
            background: Item {
                FocusRing { target: login; anchors.margins: 3; cornerRadius: 8 }
            }
            contentItem: Row {
                leftPadding: 8
                spacing: 16
                IconLabel {
                    icon: Icons.login
                    size: 22
                    color: AppTheme.colors.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                BodyText {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Log in to your account"
                    color: AppTheme.colors.primaryText
                    size: AppTheme.textSize.bodyLarge
                    font.weight: Font.DemiBold
                }
            }
        }
        CaptionText {
            x: 58
            text: "Have a paid plan? Log in"
        }
    }
}
