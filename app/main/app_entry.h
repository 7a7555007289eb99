#pragma once

#include <QString>

class QApplication;

namespace selu::runtime {
class MessageLink;
}

namespace selu::app {

struct AppOptions {
    // When set, the first rendered frame of the window is saved here as a PNG
    // and the app quits: used by scripts and tests to look at the UI.
    QString screenshotPath;
};

// The library's entry: prepares the window, the state container and the app
// root, then runs the event loop. `link` carries the tunnel channel of the host.
int runApp(QApplication &app, runtime::MessageLink &link, const AppOptions &options = {});

} // namespace selu::app
