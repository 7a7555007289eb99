import QtQuick
import QtQuick.Controls
import Selu

// The look of the settings screen's own dialogs, as ConfirmDialog's: a
// rounded surface over a dimmed screen, a bold title; Esc or a click outside
// closes it.
Dialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(380, parent ? parent.width - 32 : 380)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    topPadding: 12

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
}
