import QtQuick
import QtQuick.Controls
import Selu

// A yes-or-no question over the screen. "Cancel" and every other way of
// closing it (Esc, a click outside) answer no; the confirm button answers
// yes. `answered` fires once per opening.
Dialog {
    id: dialog
    property string text
    property string cancelText: "Cancel"
    property string confirmText: "OK"
    // Draws the confirm button in the error colour (removals, sign-out).
    property bool destructive: false
    property color destructiveColor: AppTheme.colors.error
    property bool answeredThisTime: false
    signal answered(bool yes)

    function answer(yes) {
        if (answeredThisTime)
            return
        answeredThisTime = true
        close()
        answered(yes)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 40 : 360)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    onOpened: { answeredThisTime = false; cancelButton.forceActiveFocus() }
    onClosed: answer(false)

    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        radius: 20
        color: AppTheme.colors.surface
        border.color: AppTheme.colors.outline
    }
    header: HeadingText {
        objectName: dialog.objectName.length > 0 ? dialog.objectName + "Title" : ""
        text: dialog.title
        padding: 20
        bottomPadding: 0
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    contentItem: BodyText {
        objectName: dialog.objectName.length > 0 ? dialog.objectName + "Text" : ""
        text: dialog.text
        wrapMode: Text.WordWrap
        color: AppTheme.colors.muted
    }
    footer: Row {
        spacing: 8
        padding: 16
        topPadding: 0
        layoutDirection: Qt.RightToLeft
        PrimaryButton {
            objectName: dialog.objectName.length > 0 ? dialog.objectName + "Confirm" : ""
            text: dialog.confirmText
            implicitWidth: 110
            implicitHeight: 42
            fill: dialog.destructive ? dialog.destructiveColor : AppTheme.colors.primary
            onTriggered: dialog.answer(true)
        }
        PrimaryButton {
            id: cancelButton
            objectName: dialog.objectName.length > 0 ? dialog.objectName + "Cancel" : ""
            text: dialog.cancelText
            implicitWidth: 110
            implicitHeight: 42
            outlined: true
            fill: AppTheme.colors.muted
            onTriggered: dialog.answer(false)
        }
    }
}
