import QtQuick
import Selu

// "Config Exported": where the file is, how to use it, and "Copy Config".
SettingsDialog {
    id: dialog
    objectName: "exportDialog"
    title: "Config Exported"
    property string path
    property string wireGuardUrl
    signal copyRequested()

    onOpened: okButton.forceActiveFocus()

    contentItem: Column {
        spacing: 8
        BodyText {
            text: "Configuration saved to:"
            color: AppTheme.colors.muted
        }
        Rectangle {
            width: parent.width
            height: pathText.implicitHeight + 20
            radius: 10
            color: AppTheme.colors.raisedSurface
            border.color: pathText.activeFocus ? AppTheme.colors.focusRing : AppTheme.colors.outline
            border.width: pathText.activeFocus ? 2 : 1
            TextEdit {
                id: pathText
                objectName: "exportPath"
                x: 10
                y: 10
                width: parent.width - 20
                text: dialog.path
                readOnly: true
                selectByMouse: true
                selectByKeyboard: true
                activeFocusOnTab: true
                wrapMode: TextEdit.WrapAnywhere
                color: AppTheme.colors.text
                selectionColor: AppTheme.withAlpha(AppTheme.colors.primary, 0.35)
                selectedTextColor: AppTheme.colors.text
                font.family: AppTheme.monoFamily
                font.pixelSize: AppTheme.textSize.small
                Accessible.role: Accessible.EditableText
                Accessible.name: "Configuration saved to"
                Accessible.description: text
                Accessible.readOnly: true
            }
        }
        Item { width: 1; height: 4 }
        BodyText {
            text: "To use:"
            font.weight: Font.DemiBold
        }
        Repeater {
            model: ["1. Download WireGuard from " + dialog.wireGuardUrl, "2. Import the config file",
                    "3. Activate the tunnel"]
            delegate: BodyText {
                required property string modelData
                width: parent.width
                text: modelData
                wrapMode: Text.WordWrap
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
            }
        }
    }

    footer: Row {
        spacing: 8
        padding: 16
        topPadding: 0
        layoutDirection: Qt.RightToLeft
        PrimaryButton {
            id: okButton
            objectName: "exportOk"
            text: "OK"
            implicitWidth: 100
            implicitHeight: 42
            onTriggered: dialog.close()
        }
        PrimaryButton {
            objectName: "exportCopy"
            text: "Copy Config"
            glyph: Icons.copy
            implicitWidth: 150
            implicitHeight: 42
            outlined: true
            onTriggered: dialog.copyRequested()
        }
    }
}
