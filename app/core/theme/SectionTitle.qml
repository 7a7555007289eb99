import QtQuick
import Selu

// The upper-case label above a card of rows.
CaptionText {
    font.weight: Font.Bold
    font.letterSpacing: 1.2
    leftPadding: 6
    topPadding: 18
    bottomPadding: 8
    Accessible.role: Accessible.Heading
    Accessible.name: text
}
