import QtQuick
import QtQuick.Controls
import Selu

// Lost token: the registered e-mail, to which the backend sends a code.
AppScreen {
    id: screen
    objectName: "accountRecoveryScreen"
    // The page's name for screen readers.
    title: "Recover Account"

    StackView.onRemoved: vm.close()

    AccountRecoveryController {
        id: vm
        params: screen.params
        email: emailField.text
        onSnackRequested: (message, durationMs) => screen.showSnack(message, durationMs)
    }

    AuthScrollView {
        anchors.fill: parent
        margin: 24
        spacing: 20

        BackControl {
            objectName: "recoveryBack"
            x: -10
        }

        AuthHeading {
            objectName: "recoveryHeading"
            width: parent.width
            title: "Recover Account"
            subtitle: "Enter your registered email and we'll help you recover your account."
        }

        FormField {
            id: emailField
            objectName: "recoveryEmail"
            width: parent.width
            label: "Email Address"
            placeholder: "Enter your registered email"
            glyph: Icons.emailOutline
            inputMethodHints: Qt.ImhEmailCharactersOnly
            errorText: vm.emailError
            onAccepted: vm.submit()
        }

        PrimaryButton {
            objectName: "recoverySubmit"
            width: parent.width
            text: "Send Verification Code"
            busy: vm.submitting
            onTriggered: vm.submit()
        }

        Rectangle {
            objectName: "recoveryNote"
            width: parent.width
            height: noteText.implicitHeight + 28
            radius: 12
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.08)
            border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.25)
            Accessible.role: Accessible.StaticText
            Accessible.name: noteText.text
            IconLabel {
                id: noteIcon
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                icon: Icons.info
                size: 20
                color: AppTheme.colors.primary
            }
            BodyText {
                id: noteText
                anchors.left: noteIcon.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                text: "We'll send you a verification code to confirm your identity."
                wrapMode: Text.WordWrap
                size: AppTheme.textSize.small
            }
        }
    }
}
