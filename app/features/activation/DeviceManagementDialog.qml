import QtQuick
import QtQuick.Controls
import Selu

// The device-limit dialog over a token screen: the token's devices, each
// with a delete button, and "Cancel". It shows while its controller is open;
// a click outside does not close it, Esc does (as "Cancel").
Dialog {
    id: dialog
    objectName: "deviceLimitDialog"
    property DeviceLimitController model
    // The activation screen's look: boxed icons, the server in each row,
    // and a confirmation that says the device leaves the VPN.
    property bool activationStyle: false
    readonly property color deleteColor: activationStyle ? AppTheme.colors.error : AppTheme.red
    // The device the confirmation asks about.
    property var pendingDevice: null

    function confirmationText(name) {
        return "Are you sure you want to remove \"" + name + "\"?"
                + (activationStyle ? " This will disconnect it from the VPN." : "")
    }
    function askToRemove(device) {
        dialog.pendingDevice = device
        confirm.text = dialog.confirmationText(device.name)
        confirm.open()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    padding: 20
    topPadding: 12

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    Connections {
        target: dialog.model
        function onOpenChanged() {
            if (dialog.model.open)
                dialog.open()
            else
                dialog.close()
        }
    }
    Component.onCompleted: if (model && model.open) open()
    // Esc: the same as "Cancel".
    onClosed: if (model && model.open) model.cancel()
    onOpened: cancelButton.forceActiveFocus()

    background: Rectangle {
        radius: 20
        color: AppTheme.colors.surface
        border.color: AppTheme.colors.outline
    }

    header: Row {
        spacing: 10
        padding: 20
        bottomPadding: 0
        IconLabel {
            icon: Icons.devices
            size: 22
            color: AppTheme.colors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        HeadingText {
            objectName: "deviceLimitTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: "Device Limit Reached"
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
    }

    contentItem: Column {
        spacing: 14

        BodyText {
            objectName: "deviceLimitText"
            width: parent.width
            wrapMode: Text.WordWrap
            text: dialog.model ? dialog.model.limitText : ""
            color: AppTheme.colors.muted
        }

        BusyIndicator {
            objectName: "deviceLimitLoading"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: dialog.model !== null && dialog.model.loading
            running: visible
            width: 36
            height: 36
        }

        ErrorBox {
            objectName: "deviceLimitError"
            width: parent.width
            text: dialog.model && !dialog.model.loading ? dialog.model.errorText : ""
        }

        ListView {
            id: list
            objectName: "deviceLimitList"
            width: parent.width
            readonly property bool shown: dialog.model !== null && !dialog.model.loading
                                          && dialog.model.errorText.length === 0 && count > 0
            visible: shown
            height: shown ? Math.min(contentHeight, 300) : 0
            clip: true
            spacing: 6
            model: dialog.model ? dialog.model.devices : []
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: list.contentHeight > 300 ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded; Accessible.name: "Scroll devices" }

            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                readonly property bool removing: dialog.model !== null && dialog.model.removingIds.indexOf(modelData.id) >= 0
                objectName: "deviceRow" + index
                width: list.width - (list.contentHeight > 300 ? 10 : 0)
                height: 60
                radius: 12
                color: AppTheme.colors.raisedSurface
                Accessible.role: Accessible.ListItem
                Accessible.name: modelData.name + ", " + (modelData.isActive ? "Active" : "Inactive")

                Rectangle {
                    id: iconBox
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    width: dialog.activationStyle ? 40 : 28
                    height: width
                    radius: 10
                    color: dialog.activationStyle ? AppTheme.withAlpha(AppTheme.colors.primary, 0.16) : "transparent"
                    IconLabel {
                        anchors.centerIn: parent
                        icon: Icons.deviceGlyph(row.modelData.iconKey)
                        size: 22
                        color: dialog.activationStyle ? AppTheme.colors.primary : AppTheme.colors.muted
                    }
                }

                Column {
                    anchors.left: iconBox.right
                    anchors.leftMargin: 12
                    anchors.right: trailing.left
                    anchors.rightMargin: 8
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    BodyText {
                        objectName: "deviceName" + row.index
                        width: parent.width
                        elide: Text.ElideRight
                        text: row.modelData.name
                        size: AppTheme.textSize.bodyLarge
                        font.weight: Font.DemiBold
                    }
                    Row {
                        spacing: 6
                        CaptionText {
                            objectName: "deviceServer" + row.index
                            visible: dialog.activationStyle && row.modelData.serverName.length > 0
                            text: "Server: " + row.modelData.serverName
                        }
                        Rectangle {
                            width: 8
                            height: 8
                            radius: 4
                            anchors.verticalCenter: parent.verticalCenter
                            color: row.modelData.isActive ? AppTheme.green : AppTheme.colors.muted
                        }
                        CaptionText {
                            objectName: "deviceStatus" + row.index
                            text: row.modelData.isActive ? "Active" : "Inactive"
                            color: row.modelData.isActive ? AppTheme.colors.greenText : AppTheme.colors.muted
                        }
                    }
                }

                Item {
                    id: trailing
                    anchors.right: parent.right
                    anchors.rightMargin: 4
                    anchors.verticalCenter: parent.verticalCenter
                    width: 44
                    height: 44
                    BusyIndicator {
                        objectName: "deviceRemoving" + row.index
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        visible: row.removing
                        running: visible
                    }
                    IconButton {
                        objectName: "deviceRemove" + row.index
                        anchors.fill: parent
                        visible: !row.removing
                        glyph: Icons.deleteIcon
                        tip: "Remove " + row.modelData.name
                        color: dialog.deleteColor
                        onClicked: dialog.askToRemove(row.modelData)
                    }
                }
            }
        }

        BodyText {
            objectName: "deviceLimitEmpty"
            visible: dialog.model !== null && !dialog.model.loading
                     && dialog.model.errorText.length === 0 && list.count === 0
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No devices found"
            color: AppTheme.colors.muted
        }
    }

    footer: Row {
        padding: 16
        topPadding: 0
        layoutDirection: Qt.RightToLeft
        PrimaryButton {
            id: cancelButton
            objectName: "deviceLimitCancel"
            text: "Cancel"
            implicitWidth: 110
            implicitHeight: 42
            outlined: true
            fill: AppTheme.colors.muted
            onTriggered: dialog.model.cancel()
        }
    }

    ConfirmDialog {
        id: confirm
        objectName: "deviceRemoveConfirm"
        title: "Remove Device?"
        cancelText: "Cancel"
        confirmText: "Remove"
        destructive: true
        destructiveColor: dialog.deleteColor
        onAnswered: (yes) => {
            if (yes && dialog.pendingDevice)
                dialog.model.remove(dialog.pendingDevice.id)
            dialog.pendingDevice = null
        }
    }
}
