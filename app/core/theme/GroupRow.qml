import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Selu

// One row of a settings or profile card: an icon, a title with an optional
// subtitle, an optional value and a trailing mark. An interactive row acts on
// a press, Space or Enter (`clicked`); a row that only informs takes no focus.
AbstractButton {
    id: row
    property string glyph
    property color glyphColor: AppTheme.colors.icon
    property string title
    property string subtitle
    property color subtitleColor: AppTheme.colors.muted
    property string value
    property color valueColor: AppTheme.colors.muted
    property bool valueBold: false
    // "chevron", "external" or "" (nothing).
    property string trailing: interactive ? "chevron" : ""
    property bool interactive: true
    // Opens a web page or a mail program (screen readers say link).
    property bool isWebLink: trailing === "external"
    property alias trailingItem: trailingSlot.data

    implicitHeight: Math.max(subtitle.length > 0 ? 64 : 54, body.implicitHeight + 20)
    width: parent ? parent.width : implicitWidth
    focusPolicy: interactive ? Qt.StrongFocus : Qt.NoFocus
    hoverEnabled: interactive
    text: title

    Accessible.role: !interactive ? Accessible.StaticText : isWebLink ? Accessible.Link : Accessible.Button
    Accessible.name: value.length > 0 ? title + ": " + value : title
    Accessible.description: subtitle
    Accessible.onPressAction: if (row.interactive) row.clicked()

    Keys.onReturnPressed: (event) => { event.accepted = row.interactive; if (row.interactive) row.clicked() }
    Keys.onEnterPressed: (event) => { event.accepted = row.interactive; if (row.interactive) row.clicked() }

    background: Rectangle {
        radius: 16
        color: !row.interactive ? "transparent"
             : row.down ? AppTheme.withAlpha(AppTheme.colors.primary, 0.12)
             : row.hovered ? AppTheme.withAlpha(AppTheme.colors.primary, 0.05) : "transparent"
        FocusRing { target: row; cornerRadius: 14; anchors.margins: 3 }
    }

    contentItem: RowLayout {
        id: body
        spacing: 14
        IconLabel {
            Layout.leftMargin: 16
            visible: row.glyph.length > 0
            icon: row.glyph
            size: 22
            color: row.glyphColor
        }
        Column {
            Layout.fillWidth: true
            spacing: 2
            BodyText {
                width: parent.width
                text: row.title
                size: AppTheme.textSize.bodyLarge
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            CaptionText {
                objectName: row.objectName.length > 0 ? row.objectName + "Subtitle" : ""
                visible: row.subtitle.length > 0
                width: parent.width
                text: row.subtitle
                color: row.subtitleColor
                wrapMode: Text.WordWrap
                maximumLineCount: 2
                elide: Text.ElideRight
            }
        }
        BodyText {
            objectName: row.objectName.length > 0 ? row.objectName + "Value" : ""
            visible: row.value.length > 0
            Layout.maximumWidth: row.width * 0.45
            text: row.value
            color: row.valueColor
            font.weight: row.valueBold ? Font.Bold : Font.Normal
            elide: Text.ElideRight
        }
        Row { id: trailingSlot; visible: children.length > 0 }
        IconLabel {
            Layout.rightMargin: 14
            visible: row.trailing.length > 0
            icon: row.trailing === "external" ? Icons.openExternal : Icons.chevronRight
            size: row.trailing === "external" ? 18 : 20
            color: AppTheme.colors.muted
        }
        Item {
            visible: row.trailing.length === 0
            Layout.rightMargin: 2
            width: 1; height: 1
        }
    }
}
