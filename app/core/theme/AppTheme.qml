pragma Singleton
import QtQuick

// The app's look: the light and dark palettes, the type faces and the shared
// card style. The app root sets `mode` from the theme setting; screens read
// `colors` (the palette in force), which eases between the two over 200 ms.
Item {
    id: theme

    // "system", "light" or "dark", as the settings store them.
    property string mode: "dark"
    // Whether the desktop itself is dark; consulted for the "system" mode.
    property bool systemDark: false
    readonly property bool isDark: mode === "dark" || (mode === "system" && systemDark)

    // Theme changes ease over this long; screenshots set it to 0.
    property int animationMs: 200

    readonly property string fontFamily: "Inter"
    readonly property string monoFamily: "JetBrains Mono"
    readonly property string iconFamily: "Material Design Icons"
    readonly property string emojiFamily: "Noto Color Emoji"

    // Colours that do not change with the mode.
    readonly property color amber: "#FFC107"
    readonly property color green: "#10B981"
    readonly property color busyAmber: "#F59E0B"
    readonly property color red: "#EF4444"
    readonly property color snackRed: "#D32F2F"

    readonly property QtObject light: QtObject {
        readonly property string name: "light"
        readonly property color primary: "#0FA958"
        readonly property color secondary: "#0FA958"
        readonly property color background: "#F0FDF4"
        readonly property color surface: "#FFFFFF"
        readonly property color raisedSurface: "#E6F7EC"
        readonly property color text: "#0B1F14"
        readonly property color muted: "#5B7568"
        readonly property color outline: "#D5EEDD"
        readonly property color error: "#EF4444"
        readonly property color focusBorder: "#0FA958"
        readonly property color icon: "#3F9E6A"
        // Text on the primary colour: dark, since white on it reads at 3.1:1 (5.6:1 this way).
        readonly property color textOnPrimary: "#0B1F14"
        // Keyboard focus: at least 3:1 against the window, surface and cards.
        readonly property color focusRing: "#0B7A3E"
    }

    readonly property QtObject dark: QtObject {
        readonly property string name: "dark"
        readonly property color primary: "#1FD65F"
        readonly property color secondary: "#0FA958"
        readonly property color background: "#0A0F0D"
        readonly property color surface: "#131A16"
        readonly property color raisedSurface: "#1A231D"
        readonly property color text: "#E8F3EC"
        readonly property color muted: "#A6BAAF"
        readonly property color outline: "#263428"
        readonly property color error: "#EF4444"
        readonly property color focusBorder: "#0FA958"
        readonly property color icon: "#A6BAAF"
        // Text on the bright primary: white on it reads at 1.9:1, this at 10:1.
        readonly property color textOnPrimary: "#0A0F0D"
        readonly property color focusRing: "#1FD65F"
    }

    readonly property QtObject scheme: isDark ? dark : light

    // The palette in force; its colours ease to the new scheme's.
    readonly property alias colors: current
    Item {
        id: current
        visible: false
        readonly property string name: theme.scheme.name
        property color primary: theme.scheme.primary
        property color secondary: theme.scheme.secondary
        property color background: theme.scheme.background
        property color surface: theme.scheme.surface
        property color raisedSurface: theme.scheme.raisedSurface
        property color text: theme.scheme.text
        property color muted: theme.scheme.muted
        property color outline: theme.scheme.outline
        property color error: theme.scheme.error
        property color focusBorder: theme.scheme.focusBorder
        property color icon: theme.scheme.icon
        property color textOnPrimary: theme.scheme.textOnPrimary
        property color focusRing: theme.scheme.focusRing
        Behavior on primary { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on background { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on surface { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on raisedSurface { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on text { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on muted { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on outline { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
        Behavior on icon { enabled: theme.animationMs > 0; ColorAnimation { duration: theme.animationMs } }
    }

    // The card style shared by the home screen's cards and the onboarding
    // slides: raised surface, a thin outline at 60 % opacity, rounded corners
    // (16 unless told) and a soft shadow below.
    function elevatedCard(colorScheme, radius) {
        const s = colorScheme || theme.colors
        const o = s.outline
        return {
            color: s.raisedSurface,
            borderColor: Qt.rgba(o.r, o.g, o.b, 0.6),
            borderWidth: 1,
            radius: radius === undefined ? 16 : radius,
            shadowColor: Qt.rgba(0, 0, 0, 0.25),
            shadowOffsetY: 6,
            shadowBlur: 16
        }
    }

    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }
}
