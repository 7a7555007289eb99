import QtQuick
import QtQuick.Controls
import Selu

// The soft paywall: a bottom sheet shown when a free user comes back to the
// app. Every way of closing it (the close button, "Continue free", Esc, a
// click above it, or after "Create account on web") ends in `closed`.
Popup {
    id: sheet
    objectName: "softPaywallSheet"
    // Asked to open the register page in the browser.
    signal createAccountRequested()

    parent: Overlay.overlay
    x: 0
    y: parent ? parent.height - height : 0
    width: parent ? parent.width : 420
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 24
    topPadding: 12
    onOpened: createButton.forceActiveFocus()


    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 760; duration: AppTheme.animationMs; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 760; duration: AppTheme.animationMs; easing.type: Easing.InCubic }
    }
    background: Rectangle {
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Upgrade to Premium"
        color: AppTheme.colors.surface
        radius: 24
        border.color: AppTheme.colors.outline
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 24
            color: parent.color
        }
    }

    contentItem: Column {
        spacing: 14

        Item {
            width: parent.width
            height: 44
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                y: 0
                width: 40
                height: 4
                radius: 2
                color: AppTheme.colors.outline
            }
            IconButton {
                objectName: "paywall_dismiss"
                anchors.right: parent.right
                anchors.top: parent.top
                glyph: Icons.close
                tip: "Dismiss"
                color: AppTheme.colors.muted
                onClicked: sheet.close()
                KeyNavigation.tab: createButton
            }
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 64
            height: 64
            radius: 20
            color: AppTheme.withAlpha(AppTheme.amber, 0.16)
            IconLabel {
                anchors.centerIn: parent
                icon: Icons.premium
                size: 36
                color: AppTheme.amber
            }
        }

        TitleText {
            objectName: "paywallTitle"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Upgrade to Premium"
            textFormat: Text.PlainText
            size: AppTheme.textSize.titleMedium
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BodyText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "You're on an ad-supported plan. Premium gives you an uninterrupted experience."
            textFormat: Text.PlainText
            color: AppTheme.colors.muted
        }

        Column {
            width: parent.width
            spacing: 8
            Repeater {
                model: ["No ads during your sessions", "Unlimited session length", "Access to all servers worldwide",
                        "Priority speed & low latency", "Up to 5 devices simultaneously"]
                delegate: Row {
                    required property string modelData
                    required property int index
                    objectName: "paywallBenefit" + index
                    spacing: 10
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData
                    IconLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.checkCircle
                        size: 20
                        color: AppTheme.colors.primary
                    }
                    BodyText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        textFormat: Text.PlainText
                        size: AppTheme.textSize.bodyLarge
                    }
                }
            }
        }

        Item { width: 1; height: 4 }

        PrimaryButton {
            id: createButton
            objectName: "paywall_create_account"
            width: parent.width
            text: "Create account on web"
            glyph: Icons.globe
            Accessible.description: "Opens the web page in your browser"
            onTriggered: {
                sheet.createAccountRequested()
                if (sheet.opened)
                    sheet.close()
            }
            KeyNavigation.tab: continueLink
        }
        TextLink {
            id: continueLink
            objectName: "paywall_continue_free"
            width: parent.width
            text: "Continue free"
            color: AppTheme.colors.muted
            onClicked: sheet.close()
        }
    }
}
