import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// The connection details: the tunnel protocol, the security switches and one
// ready server in each of five popular countries. It holds no state of its
// own; it reads and writes the settings, the selected server and the
// connection. Pages it opens are opened after it has closed, so they are not
// hidden under it.
FocusScope {
    id: sheet
    objectName: "connectionDetailsContent"
    focus: true
    // The host closes the sheet.
    signal closeRequested()

    readonly property SettingsNotifier settings: AppScope.settings
    readonly property alias controller: controller
    readonly property alias snackBar: snack

    function openPage(path) {
        sheet.closeRequested()
        AppScope.router.push(path)
    }
    function upgrade() {
        if (!controller.openUpgradePage())
            snack.show("Couldn't open the upgrade page")
    }

    ConnectionDetailsController { id: controller }

    // Keeps the keyboard focus in view as Tab walks the sheet, the chip row included.
    FocusFollower {
        flickable: flick
        onFollowed: (item) => {
            if (item.parent !== chipRow)
                return
            if (item.x < chips.contentX)
                chips.contentX = Math.max(0, item.x - 3)
            else if (item.x + item.width > chips.contentX + chips.width)
                chips.contentX = item.x + item.width + 3 - chips.width
        }
    }

    // The title stays put; the host's drag strip lies over it.
    Column {
        id: heading
        x: 20
        width: parent.width - 40
        topPadding: 4
        bottomPadding: 14
        spacing: 4
        HeadingText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Advanced Connection Features"
            size: AppTheme.textSize.sheetTitle
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        BodyText {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "Your tunnel protocol and security controls"
            color: AppTheme.colors.muted
            size: AppTheme.textSize.small
        }
    }

    Flickable {
        id: flick
        objectName: "connectionDetailsScroll"
        anchors.top: heading.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        contentHeight: column.implicitHeight + 28
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollIndicator.vertical: ScrollIndicator {}

        ColumnLayout {
            id: column
            x: 20
            y: 4
            width: flick.width - 40
            spacing: 10

            BodyText {
                text: "VPN Tech"
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            ProtocolCard {
                Layout.fillWidth: true
                focus: true
                onClicked: sheet.openPage("/settings")
            }
            // While connected: how long ago the server last answered a handshake.
            BodyText {
                objectName: "detailsHandshake"
                Layout.fillWidth: true
                visible: text !== ""
                text: AppScope.handshake ? AppScope.handshake.summary : ""
                size: AppTheme.textSize.small
            }
            CaptionText {
                Layout.fillWidth: true
                wrapMode: Text.WordWrap
                text: "More protocols (OpenVPN & more) coming soon."
            }

            BodyText {
                Layout.topMargin: 8
                text: "Security"
                color: AppTheme.colors.muted
                size: AppTheme.textSize.small
                font.weight: Font.Bold
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            SecurityToggleRow {
                objectName: "killSwitchRow"
                Layout.fillWidth: true
                glyph: Icons.shield
                title: "Kill Switch"
                subtitle: "Blocks all internet if the VPN tunnel drops."
                value: sheet.settings ? sheet.settings.killSwitch : false
                onToggled: (v) => sheet.settings.setKillSwitch(v)
            }
            SecurityToggleRow {
                objectName: "autoConnectRow"
                Layout.fillWidth: true
                glyph: Icons.power
                title: "Auto Connect"
                subtitle: "Reconnects the VPN automatically when you open the app."
                value: sheet.settings ? sheet.settings.autoConnect : false
                onToggled: (v) => sheet.settings.setAutoConnect(v)
            }
            // Locked for every user: a teaser of what the upgrade brings.
            SecurityToggleRow {
                objectName: "adBlockerRow"
                Layout.fillWidth: true
                glyph: "\uF0AD" // a blocked sign
                title: "Ad Blocker"
                subtitle: "Block ads and trackers across the tunnel."
                value: false
                locked: true
                onLockedPressed: sheet.upgrade()
            }

            // Quick connect; absent without representatives.
            Item {
                objectName: "quickConnectRow"
                visible: controller.quickConnect.length > 0
                Layout.fillWidth: true
                Layout.topMargin: 8
                implicitHeight: visible ? quickHeader.height + 10 + chips.height : 0
                Item {
                    id: quickHeader
                    width: parent.width
                    height: 32
                    BodyText {
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Quick Connect"
                        color: AppTheme.colors.muted
                        size: AppTheme.textSize.small
                        font.weight: Font.Bold
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }
                    TextLink {
                        objectName: "quickConnectSeeAll"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "See All"
                        onClicked: sheet.openPage("/servers")
                    }
                }
                Flickable {
                    id: chips
                    objectName: "quickConnectStrip"
                    y: quickHeader.height + 10
                    width: parent.width
                    height: 110
                    contentWidth: chipRow.width + 6
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Row {
                        id: chipRow
                        x: 3
                        y: 3
                        spacing: 12
                        Repeater {
                            model: controller.quickConnect
                            delegate: QuickConnectChip {
                                required property var modelData
                                required property int index
                                objectName: "quickConnectChip_" + modelData.countryCode
                                entry: modelData
                                onClicked: controller.pressChip(index)
                            }
                        }
                    }
                }
            }
        }
    }

    SnackBar {
        id: snack
        objectName: "connectionDetailsSnackBar"
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
