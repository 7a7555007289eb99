import QtQuick
import Selu

// A card in the shared elevated style (AppTheme.elevatedCard): raised
// surface, thin outline, rounded corners and a soft shadow below.
Item {
    id: card
    property real radius: 16
    readonly property var style: AppTheme.elevatedCard(AppTheme.colors, radius)
    property alias color: face.color
    default property alias content: face.data

    SoftShadow {
        anchors.fill: face
        anchors.margins: -card.style.shadowBlur
        anchors.topMargin: -card.style.shadowBlur + card.style.shadowOffsetY
        anchors.bottomMargin: -card.style.shadowBlur - card.style.shadowOffsetY
        color: card.style.shadowColor
        blur: card.style.shadowBlur
        cornerRadius: card.style.radius
    }
    Rectangle {
        id: face
        anchors.fill: parent
        radius: card.style.radius
        color: card.style.color
        border.color: card.style.borderColor
        border.width: card.style.borderWidth
    }
}
