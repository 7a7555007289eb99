import QtQuick
import QtQuick.Controls
import Selu

// Sign-up: e-mail and password, then the code entry (or straight to the
// success screen); every way on from here is offered too.
AppScreen {
    id: screen
    objectName: "welcomeScreen"
    // The page's name for screen readers.
    title: "Create an account"

    StackView.onRemoved: vm.close()

    WelcomeController {
        id: vm
        params: screen.params
        email: emailField.text
        password: passwordField.text
        onSnackRequested: (message, durationMs) => screen.showSnack(message, durationMs)
    }

    AuthScrollView {
        anchors.fill: parent
        margin: 24
        spacing: 18

        Item {
            width: parent.width
            height: closeButton.height
            IconButton {
                id: closeButton
                objectName: "welcomeClose"
                anchors.right: parent.right
                anchors.rightMargin: -10
                glyph: Icons.close
                tip: "Continue free"
                color: AppTheme.colors.muted
                onClicked: vm.continueFree()
            }
        }

        AuthHeading {
            objectName: "welcomeHeading"
            width: parent.width
            title: "Create an account"
            subtitle: "Sign up to go Premium — no ads, no limits."
        }

        FormField {
            id: emailField
            objectName: "welcomeEmail"
            width: parent.width
            label: "Email"
            placeholder: "Enter your email"
            glyph: Icons.emailOutline
            inputMethodHints: Qt.ImhEmailCharactersOnly
            errorText: vm.emailError
            onAccepted: passwordField.focusInput()
        }

        FormField {
            id: passwordField
            objectName: "welcomePassword"
            width: parent.width
            label: "Create Password"
            placeholder: "Create password"
            glyph: Icons.lock
            password: true
            errorText: vm.passwordError
            onAccepted: vm.submit()
        }

        Flow {
            width: parent.width
            spacing: 0
            BodyText {
                height: termsLink.height
                verticalAlignment: Text.AlignVCenter
                text: "By continuing you agree to our "
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
            }
            TextLink {
                id: termsLink
                objectName: "welcomeTerms"
                text: "Terms of Service"
                isWebLink: true
                pixelSize: AppTheme.textSize.small
                padding: 2
                onClicked: vm.openTerms()
            }
        }

        PrimaryButton {
            objectName: "welcomeContinue"
            width: parent.width
            text: "Continue"
            busy: vm.submitting
            onTriggered: vm.submit()
        }

        PrimaryButton {
            objectName: "welcomeContinueFree"
            width: parent.width
            text: "Continue free"
            outlined: true
            onTriggered: vm.continueFree()
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            BodyText {
                height: signInLink.height
                verticalAlignment: Text.AlignVCenter
                text: "Already have an account? "
                color: AppTheme.colors.muted
            }
            TextLink {
                id: signInLink
                objectName: "welcomeSignIn"
                text: "Sign In"
                onClicked: vm.signIn()
            }
        }

        TextLink {
            objectName: "welcomeUseToken"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Use an access token"
            onClicked: vm.useAccessToken()
        }
    }
}
