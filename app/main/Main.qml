import QtQuick
import Selu
import QtQuick.Controls

// The one window: fixed 420 × 760, placed and shown by the entry.
ApplicationWindow {
    id: window
    objectName: "mainWindow"
    title: "Selu VPN"
    width: 420
    height: 760
    minimumWidth: 420
    maximumWidth: 420
    minimumHeight: 760
    maximumHeight: 760
    visible: false
    color: AppTheme.colors.background
    font.family: AppTheme.fontFamily
    palette.window: AppTheme.colors.background
    palette.base: AppTheme.colors.surface
    palette.text: AppTheme.colors.text
    palette.windowText: AppTheme.colors.text
    palette.button: AppTheme.colors.raisedSurface
    palette.buttonText: AppTheme.colors.text
    palette.highlight: AppTheme.colors.primary
    palette.highlightedText: AppTheme.colors.textOnPrimary
    palette.toolTipBase: AppTheme.colors.raisedSurface
    palette.toolTipText: AppTheme.colors.text

    // The strip the platform's own title bar takes at the top (set by the
    // entry where the title bar sits over the content), left in the background colour.
    property int titleBarInset: 0

    SeluVPNApp {
        anchors.fill: parent
        anchors.topMargin: window.titleBarInset
    }
}
