import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// The profile: who the user is and what the plan gives, the notices for
// signing in and for an unclaimed purchase, and the ways to the other
// screens, the web account pages and support. It is the home screen's fourth
// tab and the route "/profile"; everything it shows comes from its controller.
AppScreen {
    id: screen
    objectName: "profileScreen"

    ProfileController { id: controller }

    readonly property bool loading: controller.view === "loading"
    readonly property bool failed: controller.view === "error"
    readonly property bool hasValue: controller.view === "value"

    header: ScreenTitleBar { title: "Profile" }

    PageScroll {
        id: body
        anchors.fill: parent

        // Sign-in invitation.
        AbstractButton {
            id: loginPrompt
            objectName: "loginPromptCard"
            visible: controller.showSignIn
            width: parent.width
            height: visible ? 84 : 0
            text: "Log in to your account"
            focusPolicy: Qt.StrongFocus
            hoverEnabled: true
            Accessible.role: Accessible.Button
            Accessible.name: text
            Accessible.description: "Have a paid plan? Log in to unlock premium features."
            Accessible.onPressAction: loginPrompt.clicked()
            Keys.onReturnPressed: (event) => { event.accepted = true; loginPrompt.clicked() }
            Keys.onEnterPressed: (event) => { event.accepted = true; loginPrompt.clicked() }
            onClicked: AppScope.router.push("/login")
            background: Rectangle {
                radius: 16
                color: loginPrompt.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.2)
                                        : AppTheme.withAlpha(AppTheme.colors.primary, loginPrompt.hovered ? 0.14 : 0.1)
                border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.45)
                FocusRing { target: loginPrompt; cornerRadius: 16 }
            }
            contentItem: RowLayout {
                spacing: 14
                IconLabel {
                    Layout.leftMargin: 16
                    icon: Icons.login
                    size: 26
                    color: AppTheme.colors.primary
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 3
                    BodyText {
                        text: "Log in to your account"
                        size: AppTheme.textSize.bodyLarge
                        font.weight: Font.DemiBold
                    }
                    CaptionText {
                        width: parent.width
                        text: "Have a paid plan? Log in to unlock premium features."
                        wrapMode: Text.WordWrap
                    }
                }
                IconLabel {
                    Layout.rightMargin: 14
                    icon: Icons.chevronRight
                    size: 20
                    color: AppTheme.colors.primary
                }
            }
        }
        Item { width: 1; height: loginPrompt.visible ? 14 : 0 }

        // A premium purchase the backend knows of and the account has not claimed.
        Rectangle {
            id: unclaimed
            objectName: "unclaimedPremiumCard"
            visible: controller.showUnclaimed
            width: parent.width
            height: visible ? unclaimedBody.implicitHeight + 28 : 0
            radius: 16
            color: AppTheme.withAlpha(AppTheme.amber, 0.12)
            border.color: AppTheme.withAlpha(AppTheme.amber, 0.5)
            Accessible.role: Accessible.Grouping
            Accessible.name: "Premium purchase found"
            Column {
                id: unclaimedBody
                x: 16
                y: 14
                width: parent.width - 32
                spacing: 8
                RowLayout {
                    width: parent.width
                    spacing: 10
                    IconLabel { icon: Icons.premium; size: 22; color: AppTheme.amber }
                    BodyText {
                        Layout.fillWidth: true
                        text: "Premium purchase found"
                        size: AppTheme.textSize.bodyLarge
                        font.weight: Font.DemiBold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    IconButton {
                        objectName: "unclaimedPremiumClose"
                        glyph: Icons.close
                        tip: "Dismiss"
                        glyphSize: 18
                        implicitWidth: 36
                        implicitHeight: 36
                        color: AppTheme.colors.muted
                        onClicked: controller.dismissUnclaimed()
                    }
                }
                BodyText {
                    width: parent.width
                    text: "Sign in with your web account password to activate it."
                    wrapMode: Text.WordWrap
                    color: AppTheme.colors.muted
                    size: AppTheme.textSize.small
                }
                PrimaryButton {
                    objectName: "unclaimedPremiumSignIn"
                    text: "Sign in"
                    glyph: Icons.login
                    implicitWidth: 130
                    implicitHeight: 40
                    onTriggered: AppScope.router.push("/login")
                }
            }
        }
        Item { width: 1; height: unclaimed.visible ? 14 : 0 }

        // Header card.
        Rectangle {
            id: headerCard
            objectName: "profileCard"
            width: parent.width
            height: screen.hasValue ? 92 : 74
            radius: 16
            color: AppTheme.colors.surface
            border.color: AppTheme.colors.outline

            BodyText {
                objectName: "profileLoading"
                visible: screen.loading
                anchors.verticalCenter: parent.verticalCenter
                x: 18
                text: "Loading..."
                color: AppTheme.colors.muted
                size: AppTheme.textSize.bodyLarge
            }
            Column {
                visible: screen.failed
                anchors.verticalCenter: parent.verticalCenter
                x: 18
                width: parent.width - 36
                spacing: 4
                BodyText {
                    objectName: "profileError"
                    text: "Error loading profile"
                    size: AppTheme.textSize.bodyLarge
                    font.weight: Font.DemiBold
                }
                BodyText {
                    objectName: "profileErrorText"
                    width: parent.width
                    text: controller.errorText
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.colors.errorText
                    size: AppTheme.textSize.small
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: "Error loading profile: " + text
                }
            }
            RowLayout {
                visible: screen.hasValue
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 14
                Rectangle {
                    objectName: "profileAvatar"
                    width: 56
                    height: 56
                    radius: 28
                    color: controller.premium ? AppTheme.colors.primary : AppTheme.withAlpha(AppTheme.colors.muted, 0.25)
                    TitleText {
                        objectName: "profileInitial"
                        anchors.centerIn: parent
                        text: controller.initial
                        color: controller.premium ? AppTheme.colors.textOnPrimary : AppTheme.colors.text
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 5
                    Row {
                        id: nameRow
                        width: parent.width
                        spacing: 8
                        HeadingText {
                            objectName: "profileName"
                            // A long name is cut with an ellipsis and leaves room for the tag.
                            width: Math.min(implicitWidth,
                                            nameRow.width - (proTag.visible ? proTag.width + nameRow.spacing : 0))
                            elide: Text.ElideRight
                            text: controller.name
                            Accessible.role: Accessible.Heading
                            Accessible.name: controller.premium ? text + ", Pro" : text
                        }
                        Rectangle {
                            id: proTag
                            objectName: "profilePro"
                            visible: controller.premium
                            anchors.verticalCenter: parent.verticalCenter
                            width: proText.implicitWidth + 12
                            height: 20
                            radius: 6
                            color: AppTheme.amber
                            CaptionText {
                                id: proText
                                anchors.centerIn: parent
                                text: "PRO"
                                color: "#3A2A00"
                                size: AppTheme.textSize.micro
                                font.weight: Font.Black
                                font.letterSpacing: 0.8
                            }
                        }
                    }
                    Row {
                        visible: controller.detailLine.length > 0
                        width: parent.width
                        spacing: 5
                        IconLabel {
                            visible: controller.remainingShown
                            anchors.verticalCenter: parent.verticalCenter
                            icon: Icons.timer
                            size: 15
                            color: AppTheme.colors.primary
                        }
                        BodyText {
                            objectName: "profileDetail"
                            width: parent.width - (controller.remainingShown ? 20 : 0)
                            text: controller.detailLine
                            wrapMode: Text.WordWrap
                            color: controller.remainingShown ? AppTheme.colors.primaryText : AppTheme.colors.muted
                            size: AppTheme.textSize.small
                            font.weight: controller.remainingShown ? Font.DemiBold : Font.Normal
                        }
                    }
                }
            }
        }

        CaptionText {
            objectName: "profileFreeNote"
            visible: !controller.premium
            width: parent.width
            topPadding: 12
            leftPadding: 8
            rightPadding: 8
            text: controller.freeNote
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.WordWrap
        }

        SectionTitle { text: "MY INFORMATION"; visible: !screen.failed }
        GroupCard {
            objectName: "profileInfoCard"
            visible: !screen.failed
            width: parent.width
            GroupRow {
                objectName: "profileInfoLoading"
                visible: screen.loading
                interactive: false
                title: "Loading..."
            }
            GroupRow {
                objectName: "profileInfoName"
                visible: screen.hasValue
                interactive: false
                glyph: Icons.personOutline
                title: "Name"
                value: controller.infoName
                valueColor: AppTheme.colors.text
            }
            GroupDivider { visible: screen.hasValue }
            GroupRow {
                objectName: "profileInfoContact"
                visible: screen.hasValue
                interactive: false
                glyph: controller.infoHasEmail ? Icons.emailOutline : Icons.phone
                title: controller.infoHasEmail ? "Email" : "Phone"
                value: controller.infoContact
                valueColor: AppTheme.colors.text
            }
        }

        SectionTitle { text: "SUBSCRIPTION"; visible: !screen.failed }
        GroupCard {
            objectName: "profileSubscriptionCard"
            visible: !screen.failed
            width: parent.width
            GroupRow {
                visible: screen.loading
                interactive: false
                title: "Loading..."
            }
            GroupRow {
                objectName: "profilePlan"
                visible: screen.hasValue
                interactive: false
                glyph: controller.premium ? Icons.verifiedUser : Icons.shieldOutline
                glyphColor: controller.premium ? AppTheme.colors.primary : AppTheme.colors.icon
                title: "Plan"
                value: controller.planLabel
                valueColor: controller.premium ? AppTheme.colors.primary : AppTheme.colors.text
                valueBold: true
            }
            GroupDivider { visible: screen.hasValue }
            GroupRow {
                objectName: "profileDevices"
                visible: screen.hasValue
                interactive: false
                glyph: Icons.devices
                title: "Devices Allowed"
                value: controller.devicesAllowed
                valueColor: AppTheme.colors.text
            }
            GroupDivider { visible: screen.hasValue && !controller.premium }
            GroupRow {
                objectName: "profileUpgrade"
                visible: screen.hasValue && !controller.premium
                glyph: Icons.star
                glyphColor: AppTheme.amber
                title: "Upgrade to Premium"
                subtitle: "Unlock all servers & features"
                trailing: "external"
                onClicked: controller.openUpgrade()
            }
        }

        SectionTitle { text: "APP" }
        GroupCard {
            width: parent.width
            GroupRow {
                objectName: "profileSettings"
                glyph: Icons.settings
                title: "Settings"
                onClicked: AppScope.router.push("/settings")
            }
            GroupDivider {}
            GroupRow {
                objectName: "profileMyDevices"
                glyph: Icons.devices
                title: "My Devices"
                onClicked: AppScope.router.push("/devices")
            }
            GroupDivider {}
            GroupRow {
                objectName: "profileAbout"
                glyph: Icons.info
                title: "About"
                onClicked: AppScope.router.push("/about")
            }
        }

        SectionTitle { text: "SECURITY" }
        GroupCard {
            width: parent.width
            GroupRow {
                objectName: "profileChangePassword"
                glyph: Icons.lock
                title: "Change password on web"
                subtitle: controller.accountSubtitle
                trailing: "external"
                onClicked: controller.openAccount()
            }
        }

        SectionTitle { text: "HELP & SUPPORT" }
        GroupCard {
            width: parent.width
            GroupRow {
                objectName: "profileFaq"
                glyph: Icons.helpCircle
                title: "FAQs"
                trailing: "external"
                onClicked: controller.openFaq()
            }
            GroupDivider {}
            GroupRow {
                objectName: "profileContact"
                glyph: Icons.emailOutline
                title: "Contact Support"
                trailing: "external"
                onClicked: controller.contactSupport()
            }
        }
        Item { width: 1; height: 8 }
    }
}
