import QtQuick
import QtQuick.Controls
import Selu

// Offers a signed-in user to switch to a token that arrived by link. Only
// its buttons close it.
Dialog {
    id: dialog
    objectName: "tokenSwitchDialog"
    property string token
    signal keepCurrent()
    signal switchToken()

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: 360
    modal: true
    closePolicy: Popup.NoAutoClose
    padding: 20
    // The keyboard starts on the choice that changes nothing.
    focus: true
    onOpened: keepButton.forceActiveFocus(Qt.TabFocusReason)

    background: Rectangle {
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Dialog
        Accessible.name: "New Token Detected"
        radius: 20
        color: AppTheme.colors.surface
        border.color: AppTheme.colors.outline
    }

    header: Row {
        spacing: 10
        padding: 20
        bottomPadding: 0
        IconLabel {
            icon: Icons.key
            size: 22
            color: AppTheme.colors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        AppText {
            anchors.verticalCenter: parent.verticalCenter
            text: "New Token Detected"
            color: AppTheme.colors.text
            size: AppTheme.textSize.heading
            font.weight: Font.Bold
        }
    }

    contentItem: Column {
        spacing: 14
        AppText {
            width: parent.width
            wrapMode: Text.WordWrap
            text: "You are already signed in. Would you like to switch to a different token?"
            color: AppTheme.colors.muted
            size: AppTheme.textSize.body
        }
        Rectangle {
            width: parent.width
            height: 44
            radius: 10
            color: AppTheme.colors.raisedSurface
            border.color: AppTheme.colors.outline
            Row {
                anchors.verticalCenter: parent.verticalCenter
                x: 12
                spacing: 10
                IconLabel {
                    icon: Icons.key
                    size: 18
                    color: AppTheme.colors.primary
                    anchors.verticalCenter: parent.verticalCenter
                }
                MonoText {
                    objectName: "tokenSwitchToken"
                    anchors.verticalCenter: parent.verticalCenter
                    text: dialog.token.toUpperCase()
                    color: AppTheme.colors.text
                    size: AppTheme.textSize.body
                }
            }
        }
    }

    footer: Row {
        spacing: 8
        padding: 16
        topPadding: 0
        layoutDirection: Qt.RightToLeft
        Button {
            objectName: "tokenSwitchConfirm"
            text: "Switch Token"
            highlighted: true
            onClicked: {
                dialog.close()
                dialog.switchToken()
            }
        }
        Button {
            id: keepButton
            objectName: "tokenSwitchKeep"
            text: "Keep Current"
            flat: true
            onClicked: {
                dialog.close()
                dialog.keepCurrent()
            }
        }
    }
}
