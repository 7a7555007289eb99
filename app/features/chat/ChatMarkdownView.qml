import QtQuick
import Selu

// An assistant's answer, laid out from the blocks its controller made of the
// Markdown (see markdownBlocks): headings, paragraphs, list items with their
// markers, block quotes with a bar on the left per level, code blocks in a
// monospace font on a tint, and rules. The inline rich text is our own; it
// never holds an image.
Column {
    id: view
    property var blocks: []
    property color textColor: AppTheme.colors.text
    property real fontSize: 14
    signal linkActivated(string link)

    spacing: 6

    Repeater {
        model: view.blocks
        delegate: Row {
            id: blockRow
            required property var modelData
            required property int index
            readonly property string kind: modelData.kind
            readonly property int quote: modelData.quote || 0
            readonly property int nesting: kind === "item" ? Math.max(0, (modelData.indent || 1) - 1) : 0
            width: view.width
            leftPadding: nesting * 16

            Repeater {
                model: blockRow.quote
                delegate: Item {
                    width: 12
                    height: body.height
                    Rectangle {
                        width: 3
                        height: parent.height
                        radius: 1.5
                        color: AppTheme.withAlpha(AppTheme.colors.primary, 0.6)
                    }
                }
            }
            BodyText {
                id: marker
                visible: blockRow.kind === "item"
                width: visible ? Math.max(18, implicitWidth + 6) : 0
                text: blockRow.modelData.marker || ""
                color: AppTheme.colors.primaryText
                size: view.fontSize
                font.weight: Font.DemiBold
            }
            Item {
                id: body
                width: blockRow.width - blockRow.leftPadding - blockRow.quote * 12 - marker.width
                height: blockRow.kind === "code" ? code.height
                      : blockRow.kind === "rule" ? 9 : richText.implicitHeight

                BodyText {
                    id: richText
                    objectName: "chatBlock" + blockRow.index
                    visible: blockRow.kind !== "code" && blockRow.kind !== "rule"
                    width: parent.width
                    text: blockRow.modelData.html || ""
                    textFormat: Text.RichText
                    wrapMode: Text.Wrap
                    color: blockRow.quote > 0 ? AppTheme.colors.muted : view.textColor
                    linkColor: AppTheme.colors.primary
                    size: blockRow.kind === "heading"
                                    ? view.fontSize + Math.max(0, 4 - (blockRow.modelData.level || 3)) * 2 + 1
                                    : view.fontSize
                    font.weight: blockRow.kind === "heading" ? Font.Bold : Font.Normal
                    lineHeight: 1.1
                    onLinkActivated: (link) => view.linkActivated(link)
                    HoverHandler { cursorShape: richText.hoveredLink.length > 0 ? Qt.PointingHandCursor : Qt.ArrowCursor }
                }
                Rectangle {
                    id: code
                    visible: blockRow.kind === "code"
                    width: parent.width
                    height: visible ? codeText.implicitHeight + 16 : 0
                    radius: 8
                    color: AppTheme.withAlpha(AppTheme.colors.primary, 0.12)
                    MonoText {
                        id: codeText
                        x: 10
                        y: 8
                        width: parent.width - 20
                        text: blockRow.modelData.text || ""
                        textFormat: Text.PlainText
                        wrapMode: Text.WrapAnywhere
                        color: view.textColor
                        size: view.fontSize - 1
                    }
                }
                Rectangle {
                    visible: blockRow.kind === "rule"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    height: 1
                    color: AppTheme.colors.outline
                }
            }
        }
    }
}
