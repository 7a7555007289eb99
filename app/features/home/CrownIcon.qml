import QtQuick
import QtQuick.Shapes
import Selu

// The premium crown, drawn filled or in outline.
Item {
    id: icon
    property bool filled: false
    property color color: AppTheme.colors.primary
    implicitWidth: 24
    implicitHeight: 24

    Shape {
        anchors.centerIn: parent
        width: 24
        height: 24
        scale: Math.min(icon.width, icon.height) / 24
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.8
            fillColor: icon.filled ? icon.color : "transparent"
            joinStyle: ShapePath.RoundJoin
            capStyle: ShapePath.RoundCap
            startX: 3; startY: 7.5
            PathLine { x: 7.5; y: 12 }
            PathLine { x: 12; y: 4.5 }
            PathLine { x: 16.5; y: 12 }
            PathLine { x: 21; y: 7.5 }
            PathLine { x: 19.2; y: 16.5 }
            PathLine { x: 4.8; y: 16.5 }
            PathLine { x: 3; y: 7.5 }
        }
        ShapePath {
            strokeColor: icon.color
            strokeWidth: 1.8
            fillColor: icon.filled ? icon.color : "transparent"
            joinStyle: ShapePath.RoundJoin
            startX: 5; startY: 19
            PathLine { x: 19; y: 19 }
            PathLine { x: 19; y: 20.6 }
            PathLine { x: 5; y: 20.6 }
            PathLine { x: 5; y: 19 }
        }
    }
}
