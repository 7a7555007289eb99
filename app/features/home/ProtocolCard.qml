import QtQuick
import QtQuick.Controls
import Selu

// The tunnel protocol in use, as a card that leads to the settings.
AbstractButton {
    id: card
    objectName: "protocolCard"
    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitHeight: 72

    Accessible.role: Accessible.Button
    Accessible.name: "WireGuard®, Encrypted tunnel, ChaCha20-Poly1305"
    Accessible.onPressAction: card.clicked()
    Keys.onReturnPressed: (event) => { event.accepted = true; card.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; card.clicked() }

    background: Rectangle {
        radius: 16
        color: card.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.12)
             : card.hovered ? AppTheme.withAlpha(AppTheme.colors.primary, 0.06) : AppTheme.colors.raisedSurface
        border.color: AppTheme.colors.outline
        FocusRing { target: card; cornerRadius: 16 }
    }
    contentItem: Item {
        Rectangle {
            id: tile
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: 42
            height: 42
            radius: 12
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.14)
            IconLabel {
                anchors.centerIn: parent
                icon: Icons.lock
                size: 22
                color: AppTheme.colors.primary
            }
        }
        Column {
            anchors.left: tile.right
            anchors.leftMargin: 12
            anchors.right: pill.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            BodyText {
                width: parent.width
                elide: Text.ElideRight
                text: "WireGuard®"
                size: AppTheme.textSize.bodyLarge
                font.weight: Font.Bold
            }
            CaptionText {
                width: parent.width
                elide: Text.ElideRight
                text: "Encrypted tunnel"
            }
        }
        Rectangle {
            id: pill
            anchors.right: chevron.left
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            width: pillText.implicitWidth + 14
            height: 22
            radius: 11
            color: AppTheme.withAlpha(AppTheme.colors.primary, 0.14)
            MonoText {
                id: pillText
                anchors.centerIn: parent
                text: "ChaCha20-Poly1305"
                color: AppTheme.colors.primaryText
                size: AppTheme.textSize.micro
                font.weight: Font.Bold
            }
        }
        IconLabel {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            icon: Icons.chevronRight
            size: 22
            color: AppTheme.colors.muted
        }
    }
}
