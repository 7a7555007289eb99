import QtQuick
import QtQuick.Controls
import Selu

// A labelled text field with its check's message below it. A password field
// hides its text and offers an eye button to show it. The label (or, without
// one, the hint) is the field's name for screen readers. Enter in the field
// gives `accepted`.
Column {
    id: field
    property string label
    property string placeholder
    property alias text: input.text
    // The check's message, shown under the field; empty when it passed.
    property string errorText
    property bool password: false
    property bool passwordHidden: true
    // A glyph of Icons at the start of the field, or nothing.
    property string glyph: ""
    property int inputMethodHints: Qt.ImhNone
    property bool monospace: false
    property bool upperCase: false
    // Something to put at the end of the field (a scanner button, say).
    property alias trailing: trailingSlot.data
    readonly property alias input: input
    signal accepted()

    function focusInput() { input.forceActiveFocus() }

    spacing: 6

    BodyText {
        visible: field.label.length > 0
        text: field.label
        font.weight: Font.Medium
    }

    TextField {
        id: input
        objectName: field.objectName.length > 0 ? field.objectName + "Input" : ""
        width: parent.width
        height: 52
        placeholderText: field.placeholder
        placeholderTextColor: AppTheme.withAlpha(AppTheme.colors.muted, 0.8)
        echoMode: field.password && field.passwordHidden ? TextInput.Password : TextInput.Normal
        inputMethodHints: field.inputMethodHints | (field.upperCase ? Qt.ImhUppercaseOnly : 0)
                          | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
        color: AppTheme.colors.text
        selectionColor: AppTheme.withAlpha(AppTheme.colors.primary, 0.35)
        selectedTextColor: AppTheme.colors.text
        font.family: field.monospace ? AppTheme.monoFamily : AppTheme.fontFamily
        font.pixelSize: AppTheme.textSize.bodyLarge
        leftPadding: field.glyph.length > 0 ? 46 : 16
        rightPadding: 16 + (field.password ? 44 : 0) + trailingSlot.width
        verticalAlignment: TextInput.AlignVCenter
        selectByMouse: true

        Accessible.role: Accessible.EditableText
        Accessible.name: field.label.length > 0 ? field.label : field.placeholder
        // Qt Quick reports no name for a hidden password field, so its label
        // travels in the description as well.
        Accessible.description: field.password && field.passwordHidden
                                ? [field.label.length > 0 ? field.label : field.placeholder, field.errorText].filter(t => t.length > 0).join(". ")
                                : field.errorText
        Accessible.passwordEdit: field.password && field.passwordHidden

        onAccepted: field.accepted()

        background: Rectangle {
            radius: 12
            color: AppTheme.colors.surface
            border.width: input.activeFocus ? 2 : 1
            border.color: field.errorText.length > 0 ? AppTheme.colors.error
                        : input.activeFocus ? AppTheme.colors.focusRing : AppTheme.colors.outline
        }

        IconLabel {
            visible: field.glyph.length > 0
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            icon: field.glyph
            size: 20
            color: AppTheme.colors.icon
        }

        Row {
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            IconButton {
                objectName: field.objectName.length > 0 ? field.objectName + "Reveal" : ""
                visible: field.password
                glyph: field.passwordHidden ? Icons.eye : Icons.eyeOff
                tip: field.passwordHidden ? "Show password" : "Hide password"
                color: AppTheme.colors.muted
                onClicked: field.passwordHidden = !field.passwordHidden
            }
            Row { id: trailingSlot }
        }
    }

    CaptionText {
        objectName: field.objectName.length > 0 ? field.objectName + "Error" : ""
        visible: field.errorText.length > 0
        width: parent.width
        text: field.errorText
        wrapMode: Text.WordWrap
        color: AppTheme.colors.errorText
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
