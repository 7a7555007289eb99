import QtQuick
import QtQuick.Controls
import Selu

// The account is confirmed: the access token to keep, then home.
AppScreen {
    id: screen
    objectName: "verificationSuccessScreen"
    // The page's name for screen readers.
    title: "All Good!"
    // Nothing lies below this page; its back control (and Esc) continue instead.
    popOnEscape: false

    StackView.onRemoved: vm.close()
    Keys.onEscapePressed: (event) => { event.accepted = true; vm.continueToHome() }

    VerificationSuccessController {
        id: vm
        params: screen.params
        onSnackRequested: (message, durationMs) => screen.showSnack(message, durationMs)
    }

    AuthScrollView {
        anchors.fill: parent
        margin: 24
        spacing: 20

        IconButton {
            objectName: "successBack"
            x: -10
            glyph: Icons.back
            tip: "Back"
            onClicked: vm.continueToHome()
        }

        AuthHeading {
            objectName: "successHeading"
            width: parent.width
            alignment: Text.AlignHCenter
            title: "All Good!"
        }

        Rectangle {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 112
            height: 112
            radius: 56
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.14)
            IconLabel {
                anchors.centerIn: parent
                icon: Icons.thumbUp
                size: 56
                color: AppTheme.colors.primary
            }
            Accessible.role: Accessible.Graphic
            Accessible.name: "Thumbs up"
        }

        HeadingText {
            objectName: "successMessage"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: "Account verification successful!"
            size: AppTheme.textSize.subheading
            font.weight: Font.DemiBold
        }

        TokenCard {
            objectName: "successTokenCard"
            visible: vm.accessToken.length > 0
            width: parent.width
            token: vm.accessToken
            note: "Save this token to sign in on other devices"
            tokenObjectName: "successToken"
            copyObjectName: "successCopy"
            onCopyRequested: vm.copyToken()
        }

        PrimaryButton {
            objectName: "successContinue"
            width: parent.width
            text: "Continue"
            onTriggered: vm.continueToHome()
        }
    }
}
