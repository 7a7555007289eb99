import QtQuick
import Selu
import QtQuick.Controls

// The app root: the router's pages in the theme the settings ask for.
Item {
    id: root
    objectName: "appRoot"

    RouterView {
        id: routerView
        anchors.fill: parent
        router: AppScope.router
    }
}
