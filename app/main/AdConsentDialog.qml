import QtQuick
import QtQuick.Controls
import Selu

// Asks once per version of the ad terms whether the free tier may show ads.
// "Don't allow", Esc and a click outside answer no, and no ads are shown.
Dialog {
    id: dialog
    objectName: "adConsentDialog"
    required property AdSurface surface
    property bool answeredThisTime: false

    function answer(yes) {
        if (answeredThisTime)
            return
        answeredThisTime = true
        close()
        dialog.surface.answerConsent(yes)
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(360, parent ? parent.width - 40 : 360)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 20
    // Follows the question; reopened for each one (a close breaks a binding of `visible`).
    Connections {
        target: dialog.surface
        function onConsentChanged() {
            if (dialog.surface.consentPending)
                dialog.open()
            else if (dialog.opened)
                dialog.close()
        }
    }
    Component.onCompleted: if (dialog.surface.consentPending) dialog.open()
    onAboutToShow: answeredThisTime = false
    onOpened: allowButton.forceActiveFocus()
    onClosed: answer(false)
    title: "Ads on the free plan"


    Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.45) }
    background: Rectangle {
        // A popup is not an item: its frame carries the name for screen readers.
        Accessible.role: Accessible.Dialog
        Accessible.name: dialog.title
        radius: 20
        color: AppTheme.colors.surface
        border.color: AppTheme.colors.outline
    }
    header: Text {
        text: dialog.title
        padding: 20
        bottomPadding: 0
        textFormat: Text.PlainText
        color: AppTheme.colors.text
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.textSize.heading
        font.weight: Font.Bold
        Accessible.role: Accessible.Heading
        Accessible.name: text
    }
    contentItem: Text {
        objectName: "adConsentText"
        text: "Selu VPN's free plan is paid for by ads from our own ad server. It never receives your "
              + "account, your device's identity or a cookie. May we show you ads? (Terms "
              + dialog.surface.consentPolicyVersion + ")"
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        color: AppTheme.colors.muted
        font.family: AppTheme.fontFamily
        font.pixelSize: AppTheme.textSize.body
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }
    footer: Row {
        spacing: 8
        padding: 16
        topPadding: 0
        layoutDirection: Qt.RightToLeft
        PrimaryButton {
            id: allowButton
            objectName: "ads_consent_accept"
            text: "Allow ads"
            implicitWidth: 130
            implicitHeight: 42
            onTriggered: dialog.answer(true)
            KeyNavigation.tab: declineButton
        }
        PrimaryButton {
            id: declineButton
            objectName: "ads_consent_decline"
            text: "Don't allow"
            implicitWidth: 130
            implicitHeight: 42
            outlined: true
            fill: AppTheme.colors.muted
            onTriggered: dialog.answer(false)
            KeyNavigation.tab: allowButton
        }
    }
}
