import QtQuick
import QtQuick.Controls
import Selu

// One server of the list: its icon, city, code and address, load badge, the
// star, and a check mark when it is the selected server. A press, Space or
// Enter picks it; its star can be reached with Tab while the row is current.
// An item delegate, whose own role is a list item: Qt 6.4's controls put
// their own role back when a screen reader starts.
ItemDelegate {
    id: row
    required property int index
    required property var server
    required property string city
    required property bool favourite
    required property bool selected
    required property string section
    // Whether Enter in the search field would pick this row.
    property bool enterTarget: false

    signal picked(int index)
    signal starToggled(var serverId)

    readonly property string qualityLabel: HomeFormat.qualityLabel(server.loadPercent)
    readonly property color qualityColor: HomeFormat.qualityColor(server.loadPercent)
    readonly property string detail: HomeFormat.serverDetail(server.countryCode, server.id, server.publicIpText,
                                                            server.hostname)
    // The last row of its section draws the divider that ends the section.
    readonly property bool endsSection: ListView.nextSection !== ListView.section

    objectName: "serverRow_" + section + "_" + server.id
    focus: ListView.isCurrentItem
    focusPolicy: Qt.NoFocus
    hoverEnabled: true
    padding: 0
    spacing: 0
    implicitHeight: 78 + (endsSection ? 9 : 0)

    Accessible.role: Accessible.ListItem
    Accessible.name: city + ", " + HomeFormat.countryName(server.countryCode) + ", " + detail + ", " + qualityLabel
                     + (favourite ? ", favourite" : "") + (selected ? ", selected" : "")
    Accessible.selectable: true
    Accessible.selected: selected
    Accessible.onPressAction: row.picked(row.index)

    onClicked: row.picked(row.index)
    Keys.onReturnPressed: (event) => { event.accepted = true; row.picked(row.index) }
    Keys.onEnterPressed: (event) => { event.accepted = true; row.picked(row.index) }

    background: Item {
        Rectangle {
            id: face
            x: 12
            y: 3
            width: parent.width - 24
            height: 72
            radius: 14
            color: row.selected ? AppTheme.withAlpha(AppTheme.colors.primary, 0.13)
                 : row.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.10)
                 : row.hovered || row.enterTarget ? AppTheme.withAlpha(AppTheme.colors.primary, 0.06) : "transparent"
            border.width: row.selected ? 1 : 0
            border.color: AppTheme.withAlpha(AppTheme.colors.primary, 0.45)
            // The focus ring of the shared controls; shown for any keyboard focus,
            // since the list hands the focus on without a Tab.
            Rectangle {
                objectName: "serverRowFocusRing"
                anchors.fill: parent
                anchors.margins: -3
                radius: 17
                color: "transparent"
                border.width: 2
                border.color: AppTheme.colors.focusRing
                visible: row.activeFocus
            }
        }
        Rectangle {
            visible: row.endsSection
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 4
            x: 20
            width: parent.width - 40
            height: 1
            color: AppTheme.colors.outline
        }
    }

    contentItem: Item {
        Rectangle {
            id: tile
            x: 24
            y: 3 + (72 - height) / 2
            width: 42
            height: 42
            radius: 12
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.13)
            IconLabel {
                anchors.centerIn: parent
                icon: "\uF48B" // server
                size: 22
                color: AppTheme.colors.primary
            }
        }
        Column {
            anchors.left: tile.right
            anchors.leftMargin: 12
            anchors.right: star.left
            anchors.rightMargin: 4
            y: 3 + (72 - height) / 2
            spacing: 3
            BodyText {
                objectName: "serverRowCity"
                width: parent.width
                elide: Text.ElideRight
                text: row.city
                size: AppTheme.textSize.bodyLarge
                font.weight: Font.DemiBold
            }
            MonoText {
                objectName: "serverRowDetail"
                width: parent.width
                elide: Text.ElideRight
                maximumLineCount: 1
                text: row.detail
                color: AppTheme.colors.muted
                size: AppTheme.textSize.tiny
            }
            Rectangle {
                objectName: "serverRowQuality"
                width: qualityText.implicitWidth + 12
                height: 18
                radius: 9
                color: AppTheme.withAlpha(row.qualityColor, 0.15)
                CaptionText {
                    id: qualityText
                    anchors.centerIn: parent
                    text: row.qualityLabel
                    color: AppTheme.textOn(row.qualityColor)
                    size: AppTheme.textSize.micro
                    font.weight: Font.Bold
                }
            }
        }
        IconButton {
            id: star
            objectName: "serverRowStar"
            anchors.right: mark.left
            y: 3 + (72 - height) / 2
            // Only the current row's star is a Tab stop, so Tab leaves the list after it.
            focusPolicy: row.ListView.isCurrentItem ? Qt.StrongFocus : Qt.NoFocus
            glyph: row.favourite ? Icons.star : Icons.starOutline
            color: row.favourite ? AppTheme.amber : AppTheme.colors.muted
            tip: row.favourite ? "Remove favourite" : "Add favourite"
            onClicked: row.starToggled(row.server.id)
        }
        IconLabel {
            id: mark
            objectName: "serverRowMark"
            anchors.right: parent.right
            anchors.rightMargin: 22
            y: 3 + (72 - height) / 2
            width: 22
            icon: row.selected ? Icons.check : Icons.chevronRight
            size: 22
            color: row.selected ? AppTheme.colors.primary : AppTheme.colors.muted
        }
    }
}
