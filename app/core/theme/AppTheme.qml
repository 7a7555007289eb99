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
    // The other load and state colours the screens get from HomeFormat.
    readonly property color lightGreen: "#34D399"
    readonly property color idleGrey: "#647B70"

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
        // Accent colours as text: each keeps its hue, darkened to read at
        // 4.5:1 on the window, the surfaces and its own tint (the light
        // accents themselves read at 1.4 to 3.1:1 here).
        readonly property color primaryText: "#0A723C"
        readonly property color errorText: "#C01010"
        readonly property color amberText: "#856300"
        readonly property color greenText: "#0A7350"
        readonly property color excellentText: "#197554"
        readonly property color busyText: "#8E5B06"
        readonly property color idleText: "#52655C"
        readonly property color snackBackground: "#17241D"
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
        // Accent colours as text: the accents read well on the dark surfaces
        // as they are, except the error red and the idle grey, brightened.
        readonly property color primaryText: "#1FD65F"
        readonly property color errorText: "#F26969"
        readonly property color amberText: "#FFC107"
        readonly property color greenText: "#10B981"
        readonly property color excellentText: "#34D399"
        readonly property color busyText: "#F59E0B"
        readonly property color idleText: "#859C91"
        readonly property color snackBackground: "#2A3A31"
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
        property color primaryText: theme.scheme.primaryText
        property color errorText: theme.scheme.errorText
        property color amberText: theme.scheme.amberText
        property color greenText: theme.scheme.greenText
        property color busyText: theme.scheme.busyText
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

    // The strongest tint (accent at this opacity) that accent text sits on.
    readonly property real tintAlpha: 0.16

    // The text shade, in the scheme in force, of one of the accent colours
    // (the fixed ones above, the primary, the load and state colours);
    // any other colour as it is.
    function textOn(accent) {
        return textShade(theme.scheme, accent)
    }
    function textShade(s, accent) {
        switch (String(accent).toLowerCase()) {
        case "#0fa958": case "#1fd65f": return s.primaryText
        case "#ef4444": return s.errorText
        case "#ffc107": return s.amberText
        case "#10b981": return s.greenText
        case "#34d399": return s.excellentText
        case "#f59e0b": return s.busyText
        case "#647b70": return s.idleText
        }
        return accent
    }

    // Every pair of text colour and what it sits on that the screens use, per
    // scheme, in one list: {what, fg, bg, large}; a translucent bg is laid
    // over `over`. The contrast test reads it: 4.5:1, or 3:1 for large text.
    function textPairs(s) {
        const pairs = []
        const grounds = [["window", s.background], ["surface", s.surface], ["card", s.raisedSurface]]
        const onGrounds = (what, fg) => {
            for (const g of grounds)
                pairs.push({ what: what + " on the " + g[0], fg: fg, bg: g[1], large: false })
        }
        onGrounds("text", s.text)
        onGrounds("muted text", s.muted)
        const accents = [theme.amber, theme.green, theme.busyAmber, theme.red, theme.lightGreen, theme.idleGrey,
                         s.primary, s.error]
        for (const accent of accents) {
            const fg = textShade(s, accent)
            const name = "text of " + accent
            onGrounds(name, fg)
            for (const g of grounds)
                pairs.push({ what: name + " on its tint over the " + g[0], fg: fg,
                             bg: withAlpha(accent, tintAlpha), over: g[1], large: false })
        }
        pairs.push({ what: "button text on the primary", fg: s.textOnPrimary, bg: s.primary, large: false })
        pairs.push({ what: "button text on the error colour", fg: s.textOnPrimary, bg: s.error, large: false })
        const white = Qt.rgba(1, 1, 1, 1)
        pairs.push({ what: "snack bar text", fg: white, bg: s.snackBackground, large: false })
        pairs.push({ what: "snack bar text on red", fg: white, bg: theme.snackRed, large: false })
        return pairs
    }

    function withAlpha(c, a) {
        return Qt.rgba(c.r, c.g, c.b, a)
    }
}
