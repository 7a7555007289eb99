import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// Settings: the account's plan, the theme, the VPN settings with the DNS
// dialog and the configuration export, support, about, and sign-out. The
// values live in the settings store and the account state; every change goes
// back through the settings notifier or the controller.
AppScreen {
    id: screen
    objectName: "settingsScreen"

    readonly property SettingsNotifier settings: AppScope.settings

    SettingsController {
        id: controller
        onExported: (path) => {
            exportDialog.path = path
            exportDialog.open()
        }
        onMessage: (text) => screen.showSnack(text)
    }

    AdPreferences {
        id: adPreferences
        onMessage: (text) => screen.showSnack(text)
    }

    header: ScreenTitleBar { title: "Settings" }

    PageScroll {
        id: body
        anchors.fill: parent

        SectionTitle { text: "ACCOUNT" }
        Rectangle {
            id: accountCard
            objectName: "settingsAccountCard"
            width: parent.width
            height: 86
            radius: 16
            color: AppTheme.colors.surface
            border.color: AppTheme.colors.outline

            BodyText {
                objectName: "settingsAccountLoading"
                visible: controller.accountView === "loading"
                x: 18
                height: accountCard.height
                verticalAlignment: Text.AlignVCenter
                text: "Loading..."
                color: AppTheme.colors.muted
                size: AppTheme.textSize.bodyLarge
            }
            Column {
                visible: controller.accountView === "error"
                x: 18
                y: 18
                width: accountCard.width - 36
                spacing: 4
                BodyText {
                    objectName: "settingsAccountError"
                    text: "Error loading account"
                    size: AppTheme.textSize.bodyLarge
                    font.weight: Font.DemiBold
                }
                BodyText {
                    objectName: "settingsAccountErrorText"
                    width: parent.width
                    text: controller.accountError
                    wrapMode: Text.WordWrap
                    maximumLineCount: 2
                    elide: Text.ElideRight
                    color: AppTheme.colors.errorText
                    size: AppTheme.textSize.small
                    Accessible.role: Accessible.AlertMessage
                    Accessible.name: "Error loading account: " + text
                }
            }
            RowLayout {
                visible: controller.accountView === "value"
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 14
                Rectangle {
                    width: 48
                    height: 48
                    radius: 24
                    color: AppTheme.withAlpha(controller.premiumPlan ? AppTheme.amber : AppTheme.colors.primary, 0.16)
                    IconLabel {
                        anchors.centerIn: parent
                        icon: controller.premiumPlan ? Icons.verifiedUser : Icons.person
                        size: 26
                        color: controller.premiumPlan ? AppTheme.amber : AppTheme.colors.primary
                    }
                }
                Column {
                    Layout.fillWidth: true
                    spacing: 4
                    HeadingText {
                        objectName: "settingsPlan"
                        text: controller.planLabel
                        size: AppTheme.textSize.subheading
                        font.letterSpacing: 0.6
                        Accessible.role: Accessible.StaticText
                        Accessible.name: "Plan: " + text
                    }
                    BodyText {
                        objectName: "settingsDevices"
                        text: controller.devicesText
                        color: AppTheme.colors.muted
                        size: AppTheme.textSize.small
                    }
                }
                Rectangle {
                    objectName: "settingsPlanActive"
                    visible: controller.premiumPlan
                    width: activeText.implicitWidth + 16
                    height: 24
                    radius: 12
                    color: AppTheme.withAlpha(AppTheme.colors.primary, 0.16)
                    CaptionText {
                        id: activeText
                        anchors.centerIn: parent
                        text: "ACTIVE"
                        color: AppTheme.colors.primaryText
                        size: AppTheme.textSize.tiny
                        font.weight: Font.Bold
                        font.letterSpacing: 1
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Active"
                }
                PrimaryButton {
                    objectName: "settingsUpgrade"
                    visible: !controller.premiumPlan
                    text: "Upgrade"
                    implicitWidth: 104
                    implicitHeight: 40
                    Accessible.role: Accessible.Link
                    onTriggered: controller.openUpgrade()
                }
            }
        }

        SectionTitle { text: "APPEARANCE" }
        Rectangle {
            width: parent.width
            height: themeColumn.implicitHeight + 28
            radius: 16
            color: AppTheme.colors.surface
            border.color: AppTheme.colors.outline
            Column {
                id: themeColumn
                x: 16
                y: 14
                width: parent.width - 32
                spacing: 12
                Row {
                    spacing: 14
                    IconLabel { icon: Icons.themeSystem; size: 22; anchors.verticalCenter: parent.verticalCenter }
                    Column {
                        spacing: 2
                        BodyText {
                            text: "Theme"
                            size: AppTheme.textSize.bodyLarge
                            font.weight: Font.Medium
                        }
                        CaptionText {
                            text: "Choose how Selu VPN looks"
                        }
                    }
                }
                // Three choices; the one in force is filled. Screen readers hear radio buttons.
                Rectangle {
                    objectName: "themeSelector"
                    width: parent.width
                    height: 44
                    radius: 12
                    color: AppTheme.withAlpha(AppTheme.colors.muted, 0.1)
                    Accessible.role: Accessible.Grouping
                    Accessible.name: "Theme"
                    Row {
                        id: segments
                        anchors.fill: parent
                        anchors.margins: 4
                        spacing: 4
                        Repeater {
                            id: segmentRepeater
                            model: [
                                { mode: "light", label: "Light", glyph: Icons.sun, name: "themeLight" },
                                { mode: "dark", label: "Dark", glyph: Icons.moon, name: "themeDark" },
                                { mode: "system", label: "System", glyph: Icons.themeSystem, name: "themeSystem" }
                            ]
                            delegate: AbstractButton {
                                id: segment
                                required property var modelData
                                required property int index
                                readonly property bool selected: screen.settings && screen.settings.themeMode === modelData.mode
                                objectName: modelData.name
                                width: (segments.width - 8) / 3
                                height: segments.height
                                text: modelData.label
                                focusPolicy: Qt.StrongFocus
                                hoverEnabled: true
                                Accessible.role: Accessible.RadioButton
                                Accessible.name: modelData.label
                                Accessible.checkable: true
                                Accessible.checked: selected
                                Accessible.onPressAction: segment.choose()
                                function choose() { screen.settings.setThemeModeName(modelData.mode) }
                                function step(delta) {
                                    const next = segmentRepeater.itemAt((index + delta + 3) % 3)
                                    next.forceActiveFocus(Qt.TabFocusReason)
                                    next.choose()
                                }
                                onClicked: choose()
                                Keys.onReturnPressed: (event) => { event.accepted = true; choose() }
                                Keys.onEnterPressed: (event) => { event.accepted = true; choose() }
                                Keys.onLeftPressed: step(-1)
                                Keys.onRightPressed: step(1)
                                background: Rectangle {
                                    radius: 9
                                    color: segment.selected ? AppTheme.colors.primary
                                         : segment.hovered ? AppTheme.withAlpha(AppTheme.colors.primary, 0.08) : "transparent"
                                    FocusRing { target: segment; cornerRadius: 9 }
                                }
                                contentItem: Row {
                                    spacing: 6
                                    leftPadding: (segment.width - implicitWidth) / 2
                                    IconLabel {
                                        anchors.verticalCenter: parent.verticalCenter
                                        icon: segment.modelData.glyph
                                        size: 16
                                        color: segment.selected ? AppTheme.colors.textOnPrimary : AppTheme.colors.muted
                                    }
                                    BodyText {
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: segment.modelData.label
                                        color: segment.selected ? AppTheme.colors.textOnPrimary : AppTheme.colors.text
                                        size: AppTheme.textSize.small
                                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }

        // The desktop's autostart entry: only Linux desktops read it.
        SectionTitle { text: "APP"; visible: Qt.platform.os === "linux" }
        GroupCard {
            width: parent.width
            visible: Qt.platform.os === "linux"
            SettingsSwitchRow {
                objectName: "settingsStartAtLogin"
                glyph: Icons.startAtLogin
                title: "Start at login"
                subtitle: "Open Selu VPN in the tray when you sign in"
                on: screen.settings ? screen.settings.startAtLogin : false
                onToggled: (value) => screen.settings.setStartAtLogin(value)
            }
        }

        SectionTitle { text: "VPN SETTINGS" }
        GroupCard {
            width: parent.width
            SettingsSwitchRow {
                objectName: "settingsAutoConnect"
                glyph: Icons.autoConnect
                title: "Auto-connect"
                subtitle: "Connect automatically on app start"
                on: screen.settings ? screen.settings.autoConnect : false
                onToggled: (value) => screen.settings.setAutoConnect(value)
            }
            GroupDivider {}
            SettingsSwitchRow {
                objectName: "settingsKillSwitch"
                glyph: Icons.killSwitch
                title: "Kill Switch"
                subtitle: "Block internet if VPN disconnects"
                on: screen.settings ? screen.settings.killSwitch : false
                onToggled: (value) => screen.settings.setKillSwitch(value)
            }
            GroupDivider {}
            SettingsSwitchRow {
                objectName: "settingsAllowLocalNetwork"
                glyph: Icons.localNetwork
                title: "Allow local network"
                subtitle: "Reach printers and other devices on your network while connected"
                on: screen.settings ? screen.settings.allowLocalNetwork : false
                onToggled: (value) => screen.settings.setAllowLocalNetwork(value)
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsDns"
                glyph: Icons.dns
                title: "DNS Servers"
                subtitle: screen.settings ? screen.settings.dnsServers : ""
                onClicked: dnsDialog.open()
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsProtocol"
                interactive: false
                glyph: Icons.protocol
                title: "Protocol"
                value: "WireGuard"
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsExport"
                glyph: Icons.download
                title: "Export Config"
                subtitle: "For use with WireGuard app"
                trailing: ""
                onClicked: controller.exportConfig()
            }
        }

        // The free tier's answer to the ad question, and the question again.
        SectionTitle { text: "ADS"; visible: adPreferences.available }
        GroupCard {
            width: parent.width
            visible: adPreferences.available
            GroupRow {
                objectName: "settingsAdPreferences"
                glyph: Icons.ads
                title: "Ad preferences"
                subtitle: adPreferences.answer
                enabled: !adPreferences.asking
                onClicked: adPreferences.change()
            }
        }

        SectionTitle { text: "SUPPORT" }
        GroupCard {
            width: parent.width
            GroupRow {
                objectName: "settingsChat"
                glyph: Icons.chat
                title: "AI Chat"
                subtitle: "Get help from our AI assistant"
                onClicked: AppScope.router.push("/chat")
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsFaq"
                glyph: Icons.helpCircle
                title: "Help & FAQ"
                trailing: "external"
                onClicked: controller.openFaq()
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsReport"
                glyph: Icons.bug
                title: "Report a Problem"
                trailing: "external"
                onClicked: controller.reportProblem()
            }
        }

        SectionTitle { text: "ABOUT" }
        GroupCard {
            width: parent.width
            GroupRow {
                objectName: "settingsVersion"
                interactive: false
                glyph: Icons.info
                title: "Version"
                value: controller.version
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsPrivacy"
                glyph: Icons.shieldOutline
                title: "Privacy Policy"
                trailing: "external"
                onClicked: controller.openPrivacy()
            }
            GroupDivider {}
            GroupRow {
                objectName: "settingsTerms"
                glyph: Icons.document
                title: "Terms of Service"
                trailing: "external"
                onClicked: controller.openTerms()
            }
        }

        Item { width: 1; height: 22 }
        PrimaryButton {
            objectName: "settingsLogout"
            width: parent.width
            text: "Logout"
            glyph: Icons.logout
            fill: AppTheme.colors.error
            busy: controller.loggingOut
            onTriggered: logoutDialog.open()
        }
        Item { width: 1; height: 8 }
    }

    DnsServersDialog {
        id: dnsDialog
        current: screen.settings ? screen.settings.dnsServers : ""
        presets: controller.dnsPresets
        normalise: (text) => controller.dnsFieldText(text)
        onSaved: (text) => controller.saveDnsServers(text)
    }

    ConfigExportedDialog {
        id: exportDialog
        wireGuardUrl: controller.wireGuardUrl
        onCopyRequested: {
            if (controller.copyExportedConfig()) {
                exportDialog.close()
                screen.showSnack("Config copied to clipboard")
            }
        }
        onClosed: controller.forgetExport()
    }

    ConfirmDialog {
        id: logoutDialog
        objectName: "logoutDialog"
        title: "Logout?"
        text: "Are you sure you want to logout?"
        confirmText: "Logout"
        destructive: true
        onAnswered: (yes) => { if (yes) controller.logout() }
    }
}
