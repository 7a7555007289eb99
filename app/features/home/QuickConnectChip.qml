import QtQuick
import QtQuick.Controls
import Selu

// A ready server of one country: flag, country, city and four signal bars
// lit by its load. Its border is thicker and in the primary colour when it is
// the selected server.
AbstractButton {
    id: chip
    // One map of ConnectionDetailsController.quickConnect.
    property var entry: ({})
    readonly property bool selected: !!entry.selected
    readonly property int litBars: entry.litBars || 0

    focusPolicy: Qt.StrongFocus
    hoverEnabled: true
    implicitWidth: 128
    implicitHeight: 104

    Accessible.role: Accessible.Button
    Accessible.name: (entry.countryName || "") + ", " + (entry.city || "") + ", " + (entry.qualityLabel || "")
                     + (selected ? ", selected" : "")
    Accessible.onPressAction: chip.clicked()
    Keys.onReturnPressed: (event) => { event.accepted = true; chip.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = true; chip.clicked() }

    background: Rectangle {
        objectName: "chipFrame"
        radius: 16
        color: chip.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.12)
             : chip.selected ? AppTheme.withAlpha(AppTheme.colors.primary, 0.08) : AppTheme.colors.raisedSurface
        border.width: chip.selected ? 2 : 1
        border.color: chip.selected ? AppTheme.colors.primary : AppTheme.colors.outline
        FocusRing { target: chip; cornerRadius: 16 }
    }
    contentItem: Item {
        EmojiText {
            x: 12
            y: 10
            text: chip.entry.flag || ""
        }
        // Four bars, the i-th 6 + 3·i high; lit ones in the quality colour.
        Row {
            objectName: "signalBars"
            readonly property int lit: chip.litBars
            anchors.right: parent.right
            anchors.rightMargin: 12
            y: 12
            height: 15
            spacing: 2
            Repeater {
                model: 4
                delegate: Rectangle {
                    required property int index
                    anchors.bottom: parent.bottom
                    width: 4
                    height: 6 + 3 * index
                    radius: 1.5
                    color: index < chip.litBars ? (chip.entry.qualityColor || AppTheme.green)
                                                : AppTheme.withAlpha(AppTheme.colors.muted, 0.25)
                }
            }
        }
        Column {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 12
            spacing: 1
            BodyText {
                width: parent.width
                elide: Text.ElideRight
                text: chip.entry.countryName || ""
                font.weight: Font.Bold
            }
            CaptionText {
                width: parent.width
                elide: Text.ElideRight
                text: chip.entry.city || ""
            }
        }
    }
}
