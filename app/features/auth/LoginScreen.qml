import QtQuick
import QtQuick.Controls
import Selu

// Sign-in with e-mail and password; failures show in the error box.
AppScreen {
    id: screen
    objectName: "loginScreen"
    // The page's name for screen readers.
    title: "Welcome back"

    StackView.onRemoved: vm.close()

    LoginController {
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
                objectName: "loginClose"
                anchors.right: parent.right
                anchors.rightMargin: -10
                glyph: Icons.close
                tip: "Continue free"
                color: AppTheme.colors.muted
                onClicked: vm.continueFree()
            }
        }

        AuthHeading {
            objectName: "loginHeading"
            width: parent.width
            title: "Welcome back"
            subtitle: "Sign in to your account"
        }

        FormField {
            id: emailField
            objectName: "loginEmail"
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
            objectName: "loginPassword"
            width: parent.width
            label: "Password"
            placeholder: "Enter your password"
            glyph: Icons.lock
            password: true
            errorText: vm.passwordError
            onAccepted: vm.submit()
        }

        ErrorBox {
            objectName: "loginError"
            width: parent.width
            text: vm.errorText
        }

        PrimaryButton {
            objectName: "loginSubmit"
            width: parent.width
            text: "Sign In"
            busy: vm.signingIn
            onTriggered: vm.submit()
        }

        PrimaryButton {
            objectName: "loginContinueFree"
            width: parent.width
            text: "Continue free"
            outlined: true
            onTriggered: vm.continueFree()
        }

        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            BodyText {
                height: signUpLink.height
                verticalAlignment: Text.AlignVCenter
                text: "Don't have an account? "
                color: AppTheme.colors.muted
            }
            TextLink {
                id: signUpLink
                objectName: "loginSignUp"
                text: "Sign Up"
                onClicked: vm.signUp()
            }
        }

        TextLink {
            objectName: "loginUseToken"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Use an access token"
            onClicked: vm.useAccessToken()
        }
    }
}
