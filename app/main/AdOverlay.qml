import QtQuick
import QtQuick.Controls
import Selu

// An interstitial ad over the whole window, above every page and sheet. Its
// card is plain text and a decoded picture. It can be closed (the button or
// Esc) once its close delay has passed; the call to action opens the ad's
// https page in the browser.
Popup {
    id: overlay
    objectName: "adOverlay"
    required property AdSurface surface

    parent: Overlay.overlay
    x: 0
    y: 0
    z: 1000
    width: parent ? parent.width : 420
    height: parent ? parent.height : 760
    modal: true
    focus: true
    closePolicy: Popup.NoAutoClose
    padding: 0
    Connections {
        target: overlay.surface
        function onAdChanged() {
            if (overlay.surface.showing)
                overlay.open()
            else if (overlay.opened || overlay.visible)
                overlay.close()
        }
    }
    // Made when the first ad comes: it opens for the ad that made it.
    Component.onCompleted: if (overlay.surface.showing) overlay.open()
    onOpened: content.forceActiveFocus()


    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.6) }
    background: Rectangle {
        color: AppTheme.colors.background
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Dialog
        Accessible.name: "Advertisement"
    }

    contentItem: FocusScope {
        id: content
        focus: true
        Keys.onEscapePressed: (event) => {
            event.accepted = true
            overlay.surface.close()
        }

        Row {
            id: topBar
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 16
            height: 44
            layoutDirection: Qt.RightToLeft
            spacing: 8
            IconButton {
                id: closeButton
                objectName: "ad_close"
                glyph: Icons.close
                tip: overlay.surface.closable ? "Close ad" : "Close ad in " + overlay.surface.closeSecondsLeft + " s"
                enabled: overlay.surface.closable
                focus: true
                onClicked: overlay.surface.close()
                KeyNavigation.tab: cta
            }
            AppText {
                objectName: "ad_close_countdown"
                anchors.verticalCenter: parent.verticalCenter
                visible: !overlay.surface.closable
                text: overlay.surface.closeSecondsLeft + " s"
                textFormat: Text.PlainText
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
                Accessible.ignored: true
            }
        }
        AppText {
            anchors.verticalCenter: topBar.verticalCenter
            anchors.left: parent.left
            anchors.leftMargin: 20
            text: "Sponsored"
            textFormat: Text.PlainText
            color: AppTheme.colors.muted
            size: AppTheme.textSize.small
            font.weight: Font.DemiBold
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Column {
            anchors.top: topBar.bottom
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.margins: 24
            anchors.topMargin: 12
            spacing: 16

            Rectangle {
                width: parent.width
                height: overlay.surface.hasImage ? 260 : 0
                visible: overlay.surface.hasImage
                radius: 18
                clip: true
                color: AppTheme.colors.raisedSurface
                AdImage {
                    objectName: "ad_image"
                    anchors.fill: parent
                    image: overlay.surface.image
                    Accessible.ignored: true
                }
            }
            AppText {
                objectName: "ad_headline"
                width: parent.width
                wrapMode: Text.WordWrap
                text: overlay.surface.headline
                textFormat: Text.PlainText
                color: AppTheme.colors.text
                size: AppTheme.textSize.title
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            AppText {
                objectName: "ad_body"
                width: parent.width
                wrapMode: Text.WordWrap
                text: overlay.surface.body
                textFormat: Text.PlainText
                color: AppTheme.colors.muted
                size: AppTheme.textSize.bodyLarge
                lineHeight: 1.2
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
            PrimaryButton {
                id: cta
                objectName: "ad_call_to_action"
                width: parent.width
                text: overlay.surface.callToAction
                glyph: Icons.globe
                Accessible.role: Accessible.Link
                Accessible.description: "Opens " + overlay.surface.linkHost + " in your browser"
                onTriggered: overlay.surface.openLink()
                KeyNavigation.tab: closeButton.enabled ? closeButton : cta
            }
            AppText {
                objectName: "ad_link_host"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: overlay.surface.linkHost
                textFormat: Text.PlainText
                color: AppTheme.colors.muted
                size: AppTheme.textSize.caption
                Accessible.ignored: true
            }
        }
    }
}
