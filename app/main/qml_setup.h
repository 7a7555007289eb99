#pragma once

class QQmlEngine;

namespace selu {
class StateContainer;
}

namespace selu::app {

// Readies an engine to show the app's QML with `container` behind it:
// registers the QML types (once per process), loads the bundled fonts, adds
// the module's import path and attaches the container. The entry and the
// screen tests both go through here.
void prepareEngine(QQmlEngine &engine, StateContainer &container);

} // namespace selu::app
