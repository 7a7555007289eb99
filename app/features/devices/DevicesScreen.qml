import QtQuick
import QtQuick.Controls
import Selu

// The account's devices (its WireGuard peers): look at one, remove one, and
// for anyone not on the premium plan an invitation to upgrade. Anonymous
// users see an account gate instead.
AppScreen {
    id: screen
    objectName: "devicesScreen"
    // The page's name for screen readers.
    title: "My Devices"

    readonly property DevicesController controller: vm

    function askToRemove(device) {
        sheet.close()
        confirm.pendingId = device.id
        confirm.text = "Are you sure you want to remove \"" + device.name + "\"?"
        confirm.open()
    }

    DevicesController {
        id: vm
        onRemoveFailed: (message) => screen.showSnack(message)
    }

    Item {
        id: top
        width: parent.width
        height: 64
        // On a desktop no system gesture goes back.
        BackControl {
            objectName: "devicesBack"
            x: 10
            anchors.verticalCenter: parent.verticalCenter
        }
        TitleText {
            objectName: "devicesHeading"
            anchors.centerIn: parent
            text: "My Devices"
            size: AppTheme.textSize.titleMedium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    Item {
        id: main
        anchors.top: top.bottom
        anchors.bottom: banner.visible ? banner.top : parent.bottom
        anchors.bottomMargin: banner.visible ? 12 : 0
        width: parent.width

        BusyIndicator {
            objectName: "devicesLoading"
            anchors.centerIn: parent
            visible: vm.view === "loading"
            running: visible
        }

        Column {
            objectName: "devicesGate"
            visible: vm.view === "gate"
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 14
            IconLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: Icons.account
                size: 64
                color: AppTheme.colors.primary
            }
            TitleText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Devices need a Selu account"
                size: AppTheme.textSize.titleSmall
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            BodyText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Sign in or create an account to manage your devices across platforms."
                color: AppTheme.colors.muted
            }
            PrimaryButton {
                objectName: "devicesSignIn"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Sign in"
                glyph: Icons.login
                onTriggered: AppScope.router.push("/login")
            }
        }

        Column {
            objectName: "devicesError"
            visible: vm.view === "error"
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 12
            IconLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: Icons.errorIcon
                size: 56
                color: AppTheme.colors.error
            }
            HeadingText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Failed to load devices"
                size: AppTheme.textSize.subheading
                font.weight: Font.DemiBold
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            TextLink {
                objectName: "devicesRetry"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "Retry"
                onClicked: vm.reload()
            }
        }

        // Pull down to reload.
        Flickable {
            objectName: "devicesEmpty"
            visible: vm.view === "empty"
            anchors.fill: parent
            contentHeight: height + 1
            onDragEnded: if (contentY < -60) vm.reload()
            Column {
                anchors.centerIn: parent
                width: parent.width - 64
                spacing: 10
                IconLabel {
                    anchors.horizontalCenter: parent.horizontalCenter
                    icon: Icons.devices
                    size: 64
                    color: AppTheme.colors.muted
                }
                HeadingText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "No devices yet"
                    font.weight: Font.DemiBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                BodyText {
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.WordWrap
                    text: "Connect to a server to add this device"
                    color: AppTheme.colors.muted
                }
            }
        }

        // Pull down to reload.
        ListView {
            id: list
            objectName: "devicesList"
            visible: vm.view === "list"
            anchors.fill: parent
            anchors.leftMargin: 16
            anchors.rightMargin: 16
            spacing: 8
            clip: true
            model: vm.devices
            onDragEnded: if (contentY < -60) vm.reload()
            ScrollBar.vertical: ScrollBar { Accessible.name: "Scroll devices" }

            delegate: AbstractButton {
                id: row
                required property var modelData
                required property int index
                objectName: "devicesRow" + index
                width: list.width
                height: 68
                focusPolicy: Qt.StrongFocus
                hoverEnabled: true
                Accessible.role: Accessible.Button
                Accessible.name: row.modelData.name + (row.modelData.isActive ? ", Active" : "")
                Accessible.onPressAction: row.clicked()
                Keys.onReturnPressed: (event) => { event.accepted = true; row.clicked() }
                Keys.onEnterPressed: (event) => { event.accepted = true; row.clicked() }
                onClicked: sheet.show(row.modelData)

                background: Rectangle {
                    radius: 14
                    color: row.hovered ? Qt.lighter(AppTheme.colors.raisedSurface, 1.04) : AppTheme.colors.raisedSurface
                    border.color: AppTheme.colors.outline
                    FocusRing { target: row; cornerRadius: 14 }
                }
                contentItem: Item {
                    IconLabel {
                        id: rowIcon
                        x: 4
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.deviceGlyph(row.modelData.iconKey)
                        size: 26
                        color: AppTheme.colors.primary
                    }
                    Column {
                        anchors.left: rowIcon.right
                        anchors.leftMargin: 14
                        anchors.right: chevron.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 3
                        BodyText {
                            objectName: "devicesRowName" + row.index
                            width: parent.width
                            elide: Text.ElideRight
                            text: row.modelData.name
                            size: AppTheme.textSize.bodyLarge
                            font.weight: Font.DemiBold
                        }
                        CaptionText {
                            objectName: "devicesRowActive" + row.index
                            visible: row.modelData.isActive
                            text: "Active"
                            color: AppTheme.colors.greenText
                        }
                    }
                    IconLabel {
                        id: chevron
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.chevronRight
                        size: 22
                        color: AppTheme.colors.muted
                    }
                }
                leftPadding: 14
                rightPadding: 10
            }
        }
    }

    AbstractButton {
        id: banner
        objectName: "devicesUpgradeBanner"
        visible: vm.showUpgrade
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: parent.width - 32
        height: 72
        focusPolicy: Qt.StrongFocus
        hoverEnabled: true
        Accessible.role: Accessible.Link
        Accessible.name: "Upgrade to Premium. Block Ads, AI Chat features"
        Accessible.onPressAction: banner.clicked()
        Keys.onReturnPressed: (event) => { event.accepted = true; banner.clicked() }
        Keys.onEnterPressed: (event) => { event.accepted = true; banner.clicked() }
        onClicked: AppScope.urls.openExternal(vm.dashboardUrl)

        background: Rectangle {
            radius: 16
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: AppTheme.colors.primary }
                GradientStop { position: 1; color: AppTheme.colors.secondary }
            }
            FocusRing { target: banner; cornerRadius: 16 }
        }
        contentItem: Item {
            IconLabel {
                id: crown
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.premium
                size: 28
                color: "#FFFFFF"
            }
            Column {
                anchors.left: crown.right
                anchors.leftMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                spacing: 2
                HeadingText {
                    text: "Upgrade to Premium"
                    color: "#FFFFFF"
                    size: AppTheme.textSize.lead
                }
                BodyText {
                    text: "Block Ads, AI Chat features"
                    color: Qt.rgba(1, 1, 1, 0.85)
                    size: AppTheme.textSize.small
                }
            }
            IconLabel {
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.arrowRight
                size: 22
                color: "#FFFFFF"
            }
        }
    }

    DeviceDetailsSheet {
        id: sheet
        onRemoveRequested: (device) => screen.askToRemove(device)
    }

    ConfirmDialog {
        id: confirm
        objectName: "deviceRemoveConfirm"
        property var pendingId: null
        title: "Remove Device?"
        cancelText: "Cancel"
        confirmText: "Remove"
        destructive: true
        onAnswered: (yes) => {
            if (yes && confirm.pendingId !== null)
                vm.remove(confirm.pendingId)
            confirm.pendingId = null
        }
    }
}
