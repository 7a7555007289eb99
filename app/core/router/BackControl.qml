import QtQuick
import Selu

// The way back that every screen has: "Back" closes the page when a page lies
// below it; when a big move (a token screen after recovery, the activation
// screen in place of a purchase page opened on its own) left the page alone
// on the stack, the same control reads "Home" and goes to "/". Esc does the
// same through the page and the app root.
IconButton {
    readonly property bool home: AppScope.router.backGoesHome
    // The icon font's house.
    readonly property string homeGlyph: "\uF2DC"

    visible: AppScope.router.canGoBack
    glyph: home ? homeGlyph : Icons.back
    tip: home ? "Home" : "Back"
    Accessible.role: Accessible.Button
    Accessible.name: tip
    onClicked: AppScope.router.back()
}
