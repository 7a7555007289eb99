import QtQuick
import QtQuick.Controls
import Selu

// "DNS Servers": the current setting in a field, three presets that replace
// it, "Cancel" and "Save". Whatever is in the field is saved as it is (an
// empty text keeps the servers' own DNS); pasted line breaks become commas.
SettingsDialog {
    id: dialog
    objectName: "dnsDialog"
    title: "DNS Servers"
    // The text the dialog opens with.
    property string current
    // "Save": the field's text.
    signal saved(string text)
    // Turns pasted line breaks into commas (the controller's rule).
    property var normalise: function(text) { return text }

    onOpened: {
        field.text = dialog.current
        field.focusInput()
        field.input.selectAll()
    }

    contentItem: Column {
        spacing: 14
        BodyText {
            width: parent.width
            text: "Enter DNS servers separated by commas."
            wrapMode: Text.WordWrap
            color: AppTheme.colors.muted
        }
        FormField {
            id: field
            objectName: "dnsField"
            width: parent.width
            label: "DNS Servers"
            placeholder: "8.8.8.8, 1.1.1.1"
            monospace: true
            onAccepted: dialog.save()
        }
        Flow {
            width: parent.width
            spacing: 8
            Repeater {
                model: presets
                delegate: AbstractButton {
                    id: chip
                    required property var modelData
                    objectName: "dnsPreset" + modelData.name
                    text: modelData.name
                    implicitHeight: 36
                    implicitWidth: chipLabel.implicitWidth + 28
                    focusPolicy: Qt.StrongFocus
                    hoverEnabled: true
                    Accessible.role: Accessible.Button
                    Accessible.name: modelData.name
                    Accessible.description: modelData.text
                    Accessible.onPressAction: chip.clicked()
                    Keys.onReturnPressed: (event) => { event.accepted = true; chip.clicked() }
                    Keys.onEnterPressed: (event) => { event.accepted = true; chip.clicked() }
                    onClicked: field.text = modelData.text
                    background: Rectangle {
                        radius: 18
                        color: chip.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.2)
                             : AppTheme.withAlpha(AppTheme.colors.primary, chip.hovered ? 0.12 : 0.07)
                        border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.5)
                        FocusRing { target: chip; cornerRadius: 18 }
                    }
                    contentItem: BodyText {
                        id: chipLabel
                        text: chip.text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: AppTheme.colors.primaryText
                        size: AppTheme.textSize.small
                        font.weight: Font.DemiBold
                    }
                }
            }
        }
    }

    // The presets, set by the screen.
    property var presets: []

    function save() {
        dialog.saved(field.text)
        dialog.close()
    }

    Connections {
        target: field.input
        function onTextEdited() {
            const clean = dialog.normalise(field.text)
            if (clean !== field.text)
                field.text = clean
        }
    }

    footer: Row {
        spacing: 8
        padding: 16
        topPadding: 0
        layoutDirection: Qt.RightToLeft
        PrimaryButton {
            objectName: "dnsSave"
            text: "Save"
            implicitWidth: 110
            implicitHeight: 42
            onTriggered: dialog.save()
        }
        PrimaryButton {
            objectName: "dnsCancel"
            text: "Cancel"
            implicitWidth: 110
            implicitHeight: 42
            outlined: true
            fill: AppTheme.colors.muted
            onTriggered: dialog.close()
        }
    }
}
