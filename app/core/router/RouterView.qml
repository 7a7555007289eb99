import QtQuick
import QtQuick.Controls
import Selu

// Shows the router's page stack: go replaces the whole stack, push puts a
// page on top, pop closes the top one. Each page gets the route's checked
// parameters as `params` and its path as `routePath`. The view catches up
// with the router after the current event, so a screen may navigate while it
// is still being built.
StackView {
    id: view
    objectName: "routerView"

    required property var router
    // Route keys of the pages on the view, bottom first.
    property var keys: []

    function propsFor(page) {
        return { routePath: page.path, params: page.params, routeError: page.error, screenName: page.screen }
    }

    function sync() {
        if (view.busy)
            return // caught up when the transition ends
        const n = view.router.depth
        const wanted = []
        for (let i = 0; i < n; ++i)
            wanted.push(view.router.pageAt(i))
        const have = view.keys
        // How much of the bottom of the stack both agree on.
        let common = 0
        while (common < have.length && common < wanted.length && have[common] === wanted[common].key)
            ++common
        if (common === have.length && common === wanted.length)
            return
        if (common === wanted.length && common > 0) {
            // Pops.
            view.pop(view.get(common - 1))
        } else if (common > 0) {
            // Pushes, after popping what the router no longer has: the pages
            // below stay as they are (a pop and a push in one turn keep home alive).
            if (have.length > common)
                view.pop(view.get(common - 1), StackView.Immediate)
            for (let j = common; j < wanted.length; ++j)
                view.push(wanted[j].componentUrl, propsFor(wanted[j]),
                          j === wanted.length - 1 ? StackView.PushTransition : StackView.Immediate)
        } else {
            // A new stack.
            // Each page followed by its initial properties.
            const items = []
            for (let k = 0; k < wanted.length; ++k)
                items.push(wanted[k].componentUrl, propsFor(wanted[k]))
            if (view.depth === 0)
                view.push(items, StackView.Immediate)
            else
                view.replace(null, items, StackView.ReplaceTransition)
        }
        view.keys = wanted.map(p => p.key)
    }

    function scheduleSync() {
        Qt.callLater(view.sync)
    }

    Connections {
        target: view.router
        function onStackChanged() { view.scheduleSync() }
    }

    // Moves that arrive during a transition wait for it to finish.
    onBusyChanged: if (!busy) scheduleSync()

    Component.onCompleted: scheduleSync()
}
