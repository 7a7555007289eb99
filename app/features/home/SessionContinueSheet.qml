import QtQuick
import QtQuick.Controls
import Selu

// Shown when the free session's cap ended the connection: go on for free
// with a new session, or upgrade. `closed(choice)` tells how it closed:
// MonetizationHooks.Premium, .ContinueFree, or .NoChoice for Esc or a click
// outside.
Popup {
    id: sheet
    objectName: "sessionContinueSheet"
    property int choice: MonetizationHooks.NoChoice
    signal finished(int choice)

    function choose(value) {
        sheet.choice = value
        sheet.close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 40 : 360)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    onAboutToShow: sheet.choice = MonetizationHooks.NoChoice
    onOpened: premiumButton.forceActiveFocus()
    onClosed: sheet.finished(sheet.choice)


    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Free session's up"
        radius: 24
        color: AppTheme.colors.surface
        border.color: AppTheme.colors.outline
    }

    contentItem: Column {
        spacing: 16

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 60
            height: 60
            radius: 30
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.14)
            IconLabel {
                anchors.centerIn: parent
                icon: Icons.timer
                size: 32
                color: AppTheme.colors.primary
            }
        }
        TitleText {
            objectName: "sessionContinueTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Free session's up"
            textFormat: Text.PlainText
            size: AppTheme.textSize.dialogTitle
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BodyText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Keep going free, or upgrade for unlimited time and no caps."
            textFormat: Text.PlainText
            color: AppTheme.colors.muted
        }
        PrimaryButton {
            id: premiumButton
            objectName: "go_premium"
            width: parent.width
            text: "Go Premium"
            glyph: Icons.premium
            Accessible.description: "Opens the web page in your browser"
            onTriggered: sheet.choose(MonetizationHooks.Premium)
            KeyNavigation.tab: continueLink
        }
        TextLink {
            id: continueLink
            objectName: "continue_free"
            width: parent.width
            text: "Continue free"
            onClicked: sheet.choose(MonetizationHooks.ContinueFree)
            KeyNavigation.tab: premiumButton
        }
    }
}
