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

    // The text scale, in pixels: every size a text in the app takes, by name.
    // The text components (TitleText, HeadingText, BodyText, CaptionText,
    // MonoText, EmojiText) default to one step each; a screen names another.
    component TextScale: QtObject {
        readonly property int micro: 10         // badges and tags
        readonly property int tiny: 11          // small print beside a value
        readonly property int caption: 12       // captions under values and rows
        readonly property int small: 13         // secondary lines and links
        readonly property int body: 14          // running text
        readonly property int bodyLarge: 15     // row titles, intros and fields
        readonly property int lead: 16          // buttons and card titles
        readonly property int subheading: 17    // sub-headings
        readonly property int heading: 18       // section and dialog headings
        readonly property int sheetTitle: 19    // the bottom sheets' titles
        readonly property int titleSmall: 20    // the smaller screen titles
        readonly property int dialogTitle: 21   // the session sheet's title
        readonly property int titleMedium: 22   // the paywall's and devices' titles
        readonly property int title: 24         // screen titles
        readonly property int titleLarge: 26    // the splash and onboarding titles
        readonly property int headline: 28      // the sign-in and access headlines
        readonly property int figure: 30        // large running figures and the server flag
        readonly property int display: 48       // the splash mark
    }
    readonly property TextScale textSize: TextScale {}

    // Colours that do not change with the mode.
    readonly property color amber: "#FFC107"
    readonly property color green: "#10B981"
    readonly property color busyAmber: "#F59E0B"
    readonly property color red: "#EF4444"
    readonly property color snackRed: "#D32F2F"
    // The other load and state colours the screens get from HomeFormat.
    readonly property color lightGreen: "#34D399"
    readonly property color idleGrey: "#647B70"

    // One scheme's colours; `light` and `dark` below fill it in.
    component ColorScheme: QtObject {
        property string name
        property color primary
        property color secondary
        property color background
        property color surface
        property color raisedSurface
        property color text
        property color muted
        property color outline
        property color error
        property color focusBorder
        property color icon
        property color textOnPrimary
        property color focusRing
        property color primaryText
        property color errorText
        property color amberText
        property color greenText
        property color excellentText
        property color busyText
        property color idleText
        property color snackBackground
    }

    readonly property ColorScheme light: ColorScheme {
        name: "light"
        primary: "#0FA958"
        secondary: "#0FA958"
        background: "#F0FDF4"
        surface: "#FFFFFF"
        raisedSurface: "#E6F7EC"
        text: "#0B1F14"
        muted: "#5B7568"
        outline: "#D5EEDD"
        error: "#EF4444"
        focusBorder: "#0FA958"
        icon: "#3F9E6A"
        // Text on the primary colour: dark, since white on it reads at 3.1:1 (5.6:1 this way).
        textOnPrimary: "#0B1F14"
        // Keyboard focus: at least 3:1 against the window, surface and cards.
        focusRing: "#0B7A3E"
        // Accent colours as text: each keeps its hue, darkened to read at
        // 4.5:1 on the window, the surfaces and its own tint (the light
        // accents themselves read at 1.4 to 3.1:1 here).
        primaryText: "#0A723C"
        errorText: "#C01010"
        amberText: "#856300"
        greenText: "#0A7350"
        excellentText: "#197554"
        busyText: "#8E5B06"
        idleText: "#52655C"
        snackBackground: "#17241D"
    }

    readonly property ColorScheme dark: ColorScheme {
        name: "dark"
        primary: "#1FD65F"
        secondary: "#0FA958"
        background: "#0A0F0D"
        surface: "#131A16"
        raisedSurface: "#1A231D"
        text: "#E8F3EC"
        muted: "#A6BAAF"
        outline: "#263428"
        error: "#EF4444"
        focusBorder: "#0FA958"
        icon: "#A6BAAF"
        // Text on the bright primary: white on it reads at 1.9:1, this at 10:1.
        textOnPrimary: "#0A0F0D"
        focusRing: "#1FD65F"
        // Accent colours as text: the accents read well on the dark surfaces
        // as they are, except the error red and the idle grey, brightened.
        primaryText: "#1FD65F"
        errorText: "#F26969"
        amberText: "#FFC107"
        greenText: "#10B981"
        excellentText: "#34D399"
        busyText: "#F59E0B"
        idleText: "#859C91"
        snackBackground: "#2A3A31"
    }

    readonly property ColorScheme scheme: isDark ? dark : light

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
