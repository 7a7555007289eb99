import QtQuick
import QtQuick.Controls
import Selu

// "Get Premium": the plans from the backend, the premium features and the
// way to the web purchase page. Buying happens on the web site; an activation
// token bought there is entered on the activation screen, which replaces this one.
AppScreen {
    id: screen
    objectName: "purchaseScreen"
    initialFocusItem: purchase.loading ? null : (purchase.failed ? retryButton : purchaseButton)

    PurchaseController {
        id: purchase
        onPurchasePageFailed: screen.snackBar.show("Could not open purchase page", AppTheme.snackRed)
    }

    header: ScreenTitleBar {
        title: "Get Premium"
    }

    BusyIndicator {
        objectName: "purchaseLoading"
        anchors.centerIn: parent
        running: purchase.loading
        visible: purchase.loading
        Accessible.role: Accessible.ProgressBar
        Accessible.name: "Loading plans"
    }

    Column {
        objectName: "purchaseError"
        visible: purchase.failed
        anchors.centerIn: parent
        width: parent.width - 48
        spacing: 14
        IconLabel {
            anchors.horizontalCenter: parent.horizontalCenter
            icon: Icons.errorIcon
            size: 48
            color: AppTheme.colors.error
        }
        BodyText {
            objectName: "purchaseErrorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
            text: purchase.errorText
            textFormat: Text.PlainText
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        PrimaryButton {
            id: retryButton
            objectName: "purchaseRetry"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Retry"
            onTriggered: purchase.retry()
        }
    }

    FocusFollower { flickable: flick }

    Flickable {
        id: flick
        objectName: "purchaseContent"
        visible: !purchase.loading && !purchase.failed
        anchors.fill: parent
        contentHeight: body.implicitHeight + 40
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { Accessible.name: "Scroll plans" }

        Column {
            id: body
            x: 20
            y: 16
            width: flick.width - 40
            spacing: 14

            IconLabel {
                anchors.horizontalCenter: parent.horizontalCenter
                icon: Icons.shield
                size: 64
                color: AppTheme.colors.primary
            }
            TitleText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: "Upgrade to Premium"
                textFormat: Text.PlainText
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            BodyText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "Get unlimited access to all VPN servers, faster speeds, and connect more devices."
                textFormat: Text.PlainText
                color: AppTheme.colors.muted
            }

            Repeater {
                model: purchase.plans
                delegate: Rectangle {
                    required property var modelData
                    required property int index
                    objectName: "planCard" + index
                    width: body.width
                    height: 74
                    radius: 16
                    color: AppTheme.colors.surface
                    border.width: modelData.popular ? 2.5 : 1
                    border.color: modelData.popular ? AppTheme.colors.primary : AppTheme.colors.outline
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.name + (modelData.popular ? ", popular" : "") + ", "
                                     + modelData.devicesLabel + ", " + modelData.formattedPrice

                    Column {
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        anchors.right: price.left
                        spacing: 4
                        Row {
                            spacing: 8
                            HeadingText {
                                objectName: "planName" + index
                                text: modelData.name
                                textFormat: Text.PlainText
                                size: AppTheme.textSize.lead
                            }
                            Rectangle {
                                objectName: "planPopular" + index
                                visible: modelData.popular
                                anchors.verticalCenter: parent.verticalCenter
                                width: popularText.implicitWidth + 12
                                height: 20
                                radius: 10
                                color: AppTheme.colors.primary
                                CaptionText {
                                    id: popularText
                                    anchors.centerIn: parent
                                    text: "POPULAR"
                                    textFormat: Text.PlainText
                                    color: AppTheme.colors.textOnPrimary
                                    size: AppTheme.textSize.micro
                                    font.weight: Font.Bold
                                }
                            }
                        }
                        BodyText {
                            objectName: "planDetails" + index
                            text: modelData.devicesLabel
                            textFormat: Text.PlainText
                            color: AppTheme.colors.muted
                            size: AppTheme.textSize.small
                        }
                    }
                    HeadingText {
                        id: price
                        objectName: "planPrice" + index
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData.formattedPrice
                        textFormat: Text.PlainText
                        color: AppTheme.colors.primaryText
                    }
                }
            }

            HeadingText {
                topPadding: 6
                text: "Premium Features"
                textFormat: Text.PlainText
                size: AppTheme.textSize.subheading
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Repeater {
                model: ["Access to all server locations", "High-speed connections", "Connect up to 5 devices",
                        "No bandwidth limits", "WireGuard & OpenVPN support", "24/7 customer support"]
                delegate: Row {
                    required property string modelData
                    spacing: 10
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData
                    IconLabel {
                        anchors.verticalCenter: parent.verticalCenter
                        icon: Icons.check
                        size: 18
                        color: AppTheme.colors.primary
                    }
                    BodyText {
                        anchors.verticalCenter: parent.verticalCenter
                        text: modelData
                        textFormat: Text.PlainText
                    }
                }
            }

            Item { width: 1; height: 4 }
            PrimaryButton {
                id: purchaseButton
                objectName: "purchaseOnWebsite"
                width: parent.width
                text: "Purchase on Website"
                glyph: Icons.globe
                enabled: !purchase.opening
                busy: purchase.opening
                Accessible.description: "Opens the purchase page in your browser"
                onTriggered: purchase.openPurchasePage()
                KeyNavigation.tab: tokenButton
            }
            CaptionText {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: "You will be redirected to our secure website to complete your purchase. Your subscription will be automatically activated in the app."
                textFormat: Text.PlainText
            }
            PrimaryButton {
                id: tokenButton
                objectName: "purchaseHaveToken"
                width: parent.width
                text: "Already have an activation token?"
                outlined: true
                onTriggered: AppScope.router.replace("/activation")
            }
        }
    }
}
