import QtQuick
import Selu

// SeluBot's round avatar: a small robot (antenna, head with two eyes and a
// mouth, ears) drawn in the primary colour. The bundled icon font has no
// robot; its nearest glyph is a phone system's mascot, which this is not.
Rectangle {
    id: avatar
    property real size: 32
    width: size
    height: size
    radius: size / 2
    color: AppTheme.withAlpha(AppTheme.colors.primary, 0.16)
    Accessible.ignored: true

    Item {
        id: robot
        // One unit of a 24 by 24 drawing that fills 58 % of the circle.
        readonly property real u: avatar.size * 0.58 / 24
        readonly property color ink: AppTheme.colors.primary
        anchors.centerIn: parent
        width: 24 * u
        height: 24 * u

        Rectangle { x: 11.25 * robot.u; y: 4.5 * robot.u; width: 1.5 * robot.u; height: 4 * robot.u; color: robot.ink }
        Rectangle {
            x: 10 * robot.u; y: 2 * robot.u; width: 4 * robot.u; height: 4 * robot.u
            radius: width / 2
            color: robot.ink
        }
        Rectangle {
            x: 4 * robot.u; y: 8.5 * robot.u; width: 16 * robot.u; height: 13 * robot.u
            radius: 3.5 * robot.u
            color: "transparent"
            border.color: robot.ink
            border.width: 2 * robot.u
        }
        Repeater {
            model: [7.75, 13.25]
            Rectangle {
                required property real modelData
                x: modelData * robot.u; y: 12.5 * robot.u; width: 3 * robot.u; height: 3 * robot.u
                radius: width / 2
                color: robot.ink
            }
        }
        Rectangle {
            x: 9.5 * robot.u; y: 17.25 * robot.u; width: 5 * robot.u; height: 1.5 * robot.u
            radius: height / 2
            color: robot.ink
        }
        Repeater {
            model: [1.5, 20.5]
            Rectangle {
                required property real modelData
                x: modelData * robot.u; y: 12.75 * robot.u; width: 2 * robot.u; height: 4.5 * robot.u
                radius: robot.u
                color: robot.ink
            }
        }
    }
}
