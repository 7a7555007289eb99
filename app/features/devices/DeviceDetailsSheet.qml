import QtQuick
import QtQuick.Controls
import Selu

// One device's details, in a sheet that rises from the bottom of the devices
// screen: its status, three figures and "Remove Device". Esc or a click
// above it closes it.
Popup {
    id: sheet
    objectName: "deviceSheet"
    // A row of DevicesController.devices.
    property var device: ({ name: "", iconKey: "devices", isActive: false, protocol: "", dataUsed: "", server: "" })
    signal removeRequested(var device)

    function show(d) {
        sheet.device = d
        sheet.open()
    }

    parent: Overlay.overlay
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 420
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 14
    onOpened: removeButton.forceActiveFocus()

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 760; duration: 180; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 760; duration: 140; easing.type: Easing.InCubic }
    }

    background: Rectangle {
        color: AppTheme.colors.surface
        radius: 24
        border.color: AppTheme.colors.outline
        // Square off the bottom corners against the window's edge.
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 24
            color: parent.color
        }
    }

    contentItem: Column {
        spacing: 18

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 40
            height: 4
            radius: 2
            color: AppTheme.colors.outline
        }

        Row {
            width: parent.width
            spacing: 14
            Rectangle {
                width: 52
                height: 52
                radius: 14
                color: AppTheme.withAlpha(AppTheme.colors.primary, 0.14)
                IconLabel {
                    anchors.centerIn: parent
                    icon: Icons.deviceGlyph(sheet.device.iconKey)
                    size: 28
                    color: AppTheme.colors.primary
                }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 66
                spacing: 4
                HeadingText {
                    objectName: "deviceSheetName"
                    width: parent.width
                    elide: Text.ElideRight
                    text: sheet.device.name
                    size: AppTheme.textSize.sheetTitle
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Row {
                    spacing: 6
                    Rectangle {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 8
                        height: 8
                        radius: 4
                        color: sheet.device.isActive ? AppTheme.green : AppTheme.colors.muted
                    }
                    BodyText {
                        objectName: "deviceSheetStatus"
                        text: sheet.device.isActive ? "Active" : "Inactive"
                        color: sheet.device.isActive ? AppTheme.colors.greenText : AppTheme.colors.muted
                        size: AppTheme.textSize.small
                    }
                }
            }
        }

        Row {
            id: figures
            width: parent.width
            spacing: 10
            Repeater {
                model: [
                    { key: "Protocol", value: sheet.device.protocol, name: "deviceSheetProtocol" },
                    { key: "Data Used", value: sheet.device.dataUsed, name: "deviceSheetData" },
                    { key: "Server", value: sheet.device.server, name: "deviceSheetServer" }
                ]
                delegate: Rectangle {
                    required property var modelData
                    width: (figures.width - 20) / 3
                    height: 66
                    radius: 12
                    color: AppTheme.colors.raisedSurface
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.key + ": " + modelData.value
                    Column {
                        anchors.centerIn: parent
                        width: parent.width - 16
                        spacing: 4
                        CaptionText {
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            text: modelData.key
                        }
                        BodyText {
                            objectName: modelData.name
                            width: parent.width
                            horizontalAlignment: Text.AlignHCenter
                            elide: Text.ElideRight
                            text: modelData.value
                            size: AppTheme.textSize.bodyLarge
                            font.weight: Font.DemiBold
                        }
                    }
                }
            }
        }

        PrimaryButton {
            id: removeButton
            objectName: "deviceSheetRemove"
            width: parent.width
            text: "Remove Device"
            glyph: Icons.deleteIcon
            fill: AppTheme.colors.error
            onTriggered: sheet.removeRequested(sheet.device)
        }
    }
}
