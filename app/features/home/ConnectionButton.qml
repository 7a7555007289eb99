import QtQuick
import Selu

// The big round button: colour and icon follow the connection state; it
// pulses with rotating arcs while busy, and a radar sweeps behind it while
// connected or busy. Busy states take no taps. Tab reaches it; Space and
// Enter press it.
Item {
    id: root
    objectName: "connectionButton"

    property string connectionState: "disconnected"
    readonly property bool busy: connectionState === "connecting" || connectionState === "disconnecting"
    readonly property bool connected: connectionState === "connected"
    readonly property color stateColor: connected ? AppTheme.green : busy ? AppTheme.busyAmber : AppTheme.colors.primary
    readonly property string iconGlyph: busy ? Icons.sync : connected ? Icons.shield : Icons.power
    readonly property string iconName: busy ? "sync" : connected ? "shield" : "power"
    readonly property bool radarRunning: radar.ticking
    readonly property bool pulsing: pulse.running
    readonly property bool spinning: spin.running
    // A hidden (closed to the tray) or minimised window shows nothing, nor
    // does another tab, so the animations that only draw stop meanwhile.
    readonly property bool windowShown: Window.visibility !== Window.Hidden && Window.visibility !== Window.Minimized
    readonly property bool onScreen: windowShown && visible
    // Off holds every motion where it is (pictures of the screen set it).
    property bool animated: true

    // Tap on the button (only when not busy).
    signal tapped()

    function press() {
        if (!root.busy)
            root.tapped()
    }

    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    // What a press does now; while busy, what is under way.
    Accessible.name: busy ? (connectionState === "connecting" ? "Connecting…" : "Disconnecting…")
                          : connected ? "Disconnect" : "Connect"
    Accessible.focusable: true
    Accessible.onPressAction: root.press()
    Keys.onSpacePressed: (event) => { event.accepted = true; root.press() }
    Keys.onReturnPressed: (event) => { event.accepted = true; root.press() }
    Keys.onEnterPressed: (event) => { event.accepted = true; root.press() }

    implicitWidth: 220
    implicitHeight: 220

    property real pressScale: 1.0
    property real pulseScale: 1.0
    Behavior on pressScale { NumberAnimation { duration: 100 } }

    RadarItem {
        id: radar
        objectName: "connectionRadar"
        width: 190
        height: 190
        anchors.centerIn: parent
        color: root.stateColor
        visible: root.connected || root.busy
        // Turns once every 4 s; kept turning from connecting to connected.
        running: root.connected || root.busy
        paused: !root.onScreen || !root.animated
        // The button covers the middle (down to 96 % when pressed).
        innerRadius: 0.94 * face.width / 2
    }

    SoftShadow {
        id: glow
        anchors.centerIn: parent
        width: face.width + 2 * blur
        height: width
        blur: root.connected ? 34 : 22
        cornerRadius: face.width / 2
        color: AppTheme.withAlpha(root.stateColor, root.connected ? 0.55 : 0.32)
        scale: face.scale
        Behavior on blur { NumberAnimation { duration: 250 } }
    }

    ArcsItem {
        id: arcs
        objectName: "connectionArcs"
        width: 165
        height: 165
        anchors.centerIn: parent
        color: root.stateColor
        visible: root.busy
        RotationAnimator on rotation {
            id: spin
            from: 0
            to: 360
            duration: 2000
            loops: Animation.Infinite
            running: root.busy && root.onScreen && root.animated
            onRunningChanged: if (!running) arcs.rotation = 0
        }
    }

    Rectangle {
        id: face
        objectName: "connectionButtonFace"
        width: 132
        height: 132
        radius: width / 2
        anchors.centerIn: parent
        scale: root.pressScale * root.pulseScale
        gradient: Gradient {
            GradientStop { position: 0.0; color: Qt.lighter(root.stateColor, 1.18) }
            GradientStop { position: 1.0; color: root.stateColor }
        }
        border.width: 4
        border.color: Qt.rgba(1, 1, 1, 0.22)
        // In the text colour: the glow around the face is the theme's focus colour.
        FocusRing {
            objectName: "connectionButtonFocusRing"
            target: root
            anchors.margins: -7
            radius: width / 2
            border.width: 3
            border.color: AppTheme.colors.text
        }

        IconLabel {
            id: glyph
            objectName: "connectionButtonIcon"
            anchors.centerIn: parent
            icon: root.iconGlyph
            size: 56
            color: "#FFFFFF"
            onTextChanged: iconSwap.restart()
            NumberAnimation on scale {
                id: iconSwap
                from: 0.4
                to: 1.0
                duration: 250
                easing.type: Easing.OutBack
                running: false
            }
        }
    }

    SequentialAnimation {
        id: pulse
        running: root.busy && root.onScreen && root.animated
        loops: Animation.Infinite
        NumberAnimation { target: root; property: "pulseScale"; from: 1.0; to: 1.06; duration: 1500; easing.type: Easing.InOutQuad }
        NumberAnimation { target: root; property: "pulseScale"; from: 1.06; to: 1.0; duration: 1500; easing.type: Easing.InOutQuad }
        onRunningChanged: if (!running) root.pulseScale = 1.0
    }

    MouseArea {
        id: touch
        objectName: "connectionButtonTouch"
        width: face.width
        height: face.height
        anchors.centerIn: parent
        enabled: !root.busy
        cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: root.pressScale = 0.96
        onReleased: root.pressScale = 1.0
        onCanceled: root.pressScale = 1.0
        onClicked: root.tapped()
    }
    onBusyChanged: if (busy) pressScale = 1.0
}
