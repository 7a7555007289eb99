import QtQuick
import Selu
import QtQuick.Controls

// Shows the router's page stack: go replaces the whole stack, push puts a
// page on top, pop closes the top one. Each page gets the route's checked
// parameters as `params` and its path as `routePath`.
StackView {
    id: view
    objectName: "routerView"

    required property var router

    function propsFor(page) {
        return { routePath: page.path, params: page.params, routeError: page.error, screenName: page.screen }
    }

    function show(move, page) {
        const props = propsFor(page)
        if (move === Router.Go) {
            view.replace(null, page.componentUrl, props)
        } else if (move === Router.Push) {
            view.push(page.componentUrl, props)
        } else if (view.depth > 1) {
            view.pop()
        }
    }

    Connections {
        target: view.router
        function onNavigated(move, page) { view.show(move, page) }
    }

    Component.onCompleted: {
        // Pages the router already holds (a test may navigate before the view exists).
        const n = view.router.depth
        for (let i = 0; i < n; ++i)
            view.push(view.router.pageAt(i).componentUrl, propsFor(view.router.pageAt(i)), StackView.Immediate)
    }
}
