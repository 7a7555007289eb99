import QtQuick
import QtQuick.Controls
import Selu

// The server the next connection uses. A tap opens the server list; the star
// adds or removes it from the favourites.
ElevatedCard {
    id: card
    objectName: "serverCard"
    // A selu::Server; `valid` is false when there is none.
    property var server
    property bool favourite: false
    readonly property bool hasServer: !!server && server.valid

    signal clicked()
    signal favouriteToggled()

    implicitHeight: 74

    // The whole card is one control: Tab reaches it, Space and Enter open the list.
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: card.hasServer ? "Server: " + card.server.city + " (" + card.server.countryCode + ")"
                                    : "Select Server"
    Accessible.description: "Opens the server list"
    Accessible.onPressAction: card.clicked()
    Keys.onSpacePressed: (event) => { event.accepted = true; card.clicked() }
    Keys.onReturnPressed: (event) => { event.accepted = true; card.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; card.clicked() }

    FocusRing { target: card; cornerRadius: 16 }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: card.clicked()
    }

    // No server yet.
    Row {
        visible: !card.hasServer
        anchors.left: parent.left
        anchors.leftMargin: 18
        anchors.verticalCenter: parent.verticalCenter
        spacing: 14
        IconLabel {
            icon: Icons.globe
            size: 28
            color: AppTheme.colors.primary
            anchors.verticalCenter: parent.verticalCenter
        }
        HeadingText {
            objectName: card.hasServer ? "" : "serverCardTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: "Select Server"
            size: AppTheme.textSize.lead
            font.weight: Font.DemiBold
        }
    }

    // A server.
    EmojiText {
        id: flag
        visible: card.hasServer
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        text: card.hasServer ? HomeFormat.flag(card.server.countryCode) : ""
        size: AppTheme.textSize.figure
    }
    Column {
        visible: card.hasServer
        anchors.left: flag.right
        anchors.leftMargin: 12
        anchors.right: star.left
        anchors.rightMargin: 6
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        Row {
            width: parent.width
            spacing: 8
            BodyText {
                id: place
                objectName: card.hasServer ? "serverCardTitle" : ""
                width: Math.min(implicitWidth, parent.width - quality.width - 8)
                elide: Text.ElideRight
                text: card.hasServer ? HomeFormat.countryName(card.server.countryCode) + ", " + card.server.city : ""
                size: AppTheme.textSize.bodyLarge
                font.weight: Font.DemiBold
                anchors.verticalCenter: parent.verticalCenter
            }
            Rectangle {
                id: quality
                objectName: "serverQualityPill"
                readonly property color tint: card.hasServer ? HomeFormat.qualityColor(card.server.loadPercent) : "transparent"
                anchors.verticalCenter: parent.verticalCenter
                width: qualityText.implicitWidth + 12
                height: 18
                radius: 9
                color: AppTheme.withAlpha(tint, 0.15)
                CaptionText {
                    id: qualityText
                    objectName: "serverQualityText"
                    anchors.centerIn: parent
                    text: card.hasServer ? HomeFormat.qualityLabel(card.server.loadPercent) : ""
                    color: AppTheme.textOn(quality.tint)
                    size: AppTheme.textSize.micro
                    font.weight: Font.Bold
                }
            }
        }
        MonoText {
            objectName: "serverCardDetail"
            width: parent.width
            elide: Text.ElideRight
            text: card.hasServer ? HomeFormat.serverDetail(card.server.countryCode, card.server.id,
                                                           card.server.publicIpText, card.server.hostname) : ""
            color: AppTheme.colors.muted
            size: AppTheme.textSize.tiny
        }
    }

    IconButton {
        id: star
        objectName: "favouriteButton"
        visible: card.hasServer
        anchors.right: chevron.left
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        glyph: card.favourite ? Icons.star : Icons.starOutline
        color: card.favourite ? AppTheme.amber : AppTheme.colors.muted
        tip: card.favourite ? "Remove favourite" : "Add favourite"
        readonly property string tooltipText: tip
        onClicked: card.favouriteToggled()
    }
    IconLabel {
        id: chevron
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        icon: Icons.chevronRight
        color: AppTheme.colors.muted
        size: 22
    }
}
