pragma Singleton
import QtQuick

// Glyphs of the bundled Material Design icon font, by what they show. Use
// them in a Text whose font.family is AppTheme.iconFamily (or IconLabel).
QtObject {
    id: icons

    // The glyph for a device's icon key (a name of this object, as the device
    // lists give it); the generic devices icon for a key it does not know.
    function deviceGlyph(key) {
        const glyph = icons[key]
        return typeof glyph === "string" ? glyph : icons.devices
    }

    readonly property string shield: "\uF498"
    readonly property string shieldOutline: "\uF499"
    readonly property string globe: "\uF1E7"
    readonly property string globeOutline: "\uF59F"
    readonly property string barChart: "\uF128"
    readonly property string barChartOutline: "\uF41F"
    readonly property string person: "\uF004"
    readonly property string personOutline: "\uF013"
    readonly property string power: "\uF425"
    readonly property string sync: "\uF4E6"
    readonly property string premium: "\uF1A5"
    readonly property string menu: "\uF35C"
    readonly property string star: "\uF4CE"
    readonly property string starOutline: "\uF4D2"
    readonly property string chevronRight: "\uF142"
    readonly property string arrowUp: "\uF05D"
    readonly property string download: "\uF1DA"
    readonly property string upload: "\uF552"
    readonly property string dataUsage: "\uF12B"
    readonly property string speedometer: "\uF4C5"
    readonly property string timer: "\uF51B"
    readonly property string key: "\uF306"
    readonly property string settings: "\uF493"
    readonly property string chat: "\uF369"
    readonly property string devices: "\uF121"
    readonly property string info: "\uF2FD"
    readonly property string login: "\uF342"
    readonly property string close: "\uF156"
    readonly property string alert: "\uF028"
    readonly property string back: "\uF04D"
    readonly property string eye: "\uF208"
    readonly property string eyeOff: "\uF209"
    readonly property string email: "\uF1EE"
    readonly property string emailOutline: "\uF1F0"
    readonly property string lock: "\uF341"
    readonly property string qrScan: "\uF433"
    readonly property string cart: "\uF111"
    readonly property string checkCircle: "\uF5E0"
    readonly property string check: "\uF12C"
    readonly property string thumbUp: "\uF513"
    readonly property string android: "\uF032"
    readonly property string phone: "\uF11C"
    readonly property string iphone: "\uF120"
    readonly property string desktop: "\uF379"
    readonly property string laptop: "\uF322"
    readonly property string computer: "\uF1C5"
    readonly property string deleteIcon: "\uF1C0"
    readonly property string account: "\uF009"
    readonly property string errorIcon: "\uF028"
    readonly property string copy: "\uF18F"
    readonly property string arrowRight: "\uF054"
    readonly property string cameraOff: "\uF5DF"
    readonly property string camera: "\uF100"
    readonly property string image: "\uF2E9"
    readonly property string keyVariant: "\uF30B"
    readonly property string help: "\uF2D7"

    // The settings, profile and chat screens' rows and actions.
    readonly property string sun: "\uF5A8"
    readonly property string moon: "\uF594"
    readonly property string themeSystem: "\uF50E"
    readonly property string verifiedUser: "\uF565"
    readonly property string autoConnect: "\uF06A"
    readonly property string killSwitch: "\uF483"
    readonly property string localNetwork: "\uF469"
    readonly property string startAtLogin: "\uF342"
    readonly property string dns: "\uF1D6"
    readonly property string protocol: "\uF317"
    readonly property string openExternal: "\uF3CC"
    readonly property string logout: "\uF343"
    readonly property string helpCircle: "\uF625"
    readonly property string bug: "\uF0E4"
    readonly property string ads: "\uF0E6"
    readonly property string document: "\uF219"
    readonly property string send: "\uF48A"
    readonly property string version: "\uF4FD"
}
