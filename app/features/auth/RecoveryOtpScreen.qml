import QtQuick
import QtQuick.Controls
import Selu

// The recovery code: filling the fourth box verifies at once; a new code
// may be asked for once the wait is over.
AppScreen {
    id: screen
    objectName: "recoveryOtpScreen"
    // The page's name for screen readers.
    title: "Verify Identity"

    StackView.onRemoved: vm.close()
    StackView.onActivated: codeBoxes.focusFirst()

    RecoveryOtpController {
        id: vm
        params: screen.params
        code: codeBoxes.code
        onSnackRequested: (message, durationMs) => screen.showSnack(message, durationMs)
    }

    AuthScrollView {
        anchors.fill: parent
        margin: 24
        spacing: 20

        BackControl {
            objectName: "recoveryOtpBack"
            x: -10
        }

        AuthHeading {
            objectName: "recoveryOtpHeading"
            width: parent.width
            title: "Verify Identity"
            subtitle: "Enter the 4-digit code sent to your " + (vm.whatsApp ? "WhatsApp" : "email")
        }

        BodyText {
            objectName: "recoveryDestination"
            visible: text.length > 0
            width: parent.width
            text: vm.destination
            wrapMode: Text.WrapAnywhere
            color: AppTheme.colors.primaryText
            size: AppTheme.textSize.bodyLarge
            font.weight: Font.DemiBold
        }

        CodeBoxes {
            id: codeBoxes
            objectName: "recoveryCode"
            anchors.horizontalCenter: parent.horizontalCenter
            onCompleted: vm.verify()
            Keys.onReturnPressed: vm.verify()
            Keys.onEnterPressed: vm.verify()
        }

        PrimaryButton {
            objectName: "recoveryVerify"
            width: parent.width
            text: "Verify & Recover Token"
            busy: vm.verifying
            onTriggered: vm.verify()
        }

        Item {
            width: parent.width
            height: resendLink.height
            TextLink {
                id: resendLink
                objectName: "recoveryResend"
                anchors.horizontalCenter: parent.horizontalCenter
                text: vm.canResend ? "Resend Code" : "Resend in " + vm.countdown + "s"
                color: vm.canResend ? AppTheme.colors.primaryText : AppTheme.colors.muted
                enabled: vm.canResend && !vm.resending
                onClicked: vm.resend()
            }
            BusyIndicator {
                objectName: "recoveryResendProgress"
                anchors.left: resendLink.right
                anchors.verticalCenter: resendLink.verticalCenter
                width: 22
                height: 22
                running: vm.resending
                visible: vm.resending
            }
        }
    }
}
