import QtQuick
import QtQuick.Controls
import Selu

// The sign-up code: four one-digit boxes, "Verify", and "Resend OTP" once
// the wait is over.
AppScreen {
    id: screen
    objectName: "otpVerificationScreen"
    // The page's name for screen readers.
    title: "OTP Verification"

    StackView.onRemoved: vm.close()
    // The boxes take the keyboard as soon as the page is on top.
    StackView.onActivated: codeBoxes.focusFirst()

    OtpVerificationController {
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
            objectName: "otpBack"
            x: -10
        }

        AuthHeading {
            objectName: "otpHeading"
            width: parent.width
            title: "OTP Verification"
            subtitle: vm.whatsApp ? "Enter the 4 digit code we've sent to your WhatsApp"
                                  : "Enter the 4 digit code we've sent to your email address"
        }

        CodeBoxes {
            id: codeBoxes
            objectName: "otpCode"
            anchors.horizontalCenter: parent.horizontalCenter
            // Enter in any box (the field lets the key through) verifies.
            Keys.onReturnPressed: vm.verify()
            Keys.onEnterPressed: vm.verify()
        }

        PrimaryButton {
            objectName: "otpVerify"
            width: parent.width
            text: "Verify"
            busy: vm.verifying
            onTriggered: vm.verify()
        }

        Column {
            width: parent.width
            spacing: 6
            BodyText {
                objectName: "otpCountdown"
                visible: vm.countdown > 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Resend OTP in " + vm.countdown + "sec"
                color: AppTheme.colors.muted
            }
            Item {
                width: parent.width
                height: resendLink.height
                TextLink {
                    id: resendLink
                    objectName: "otpResend"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Resend OTP"
                    enabled: vm.countdown === 0 && !vm.resending
                    onClicked: vm.resend()
                }
                BusyIndicator {
                    objectName: "otpResendProgress"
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
}
