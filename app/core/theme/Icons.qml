pragma Singleton
import QtQuick

// Glyphs of the bundled Material Design icon font, by what they show. Use
// them in a Text whose font.family is AppTheme.iconFamily (or IconLabel).
QtObject {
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
}
