#pragma once

#include <QString>

class QApplication;

namespace selu::runtime {
class MessageLink;
}

namespace selu::app {

struct AppOptions {
    // When set, the first rendered frame of the window is saved here as a PNG
    // and the app quits: used by scripts and tests to look at the UI. Such a
    // run stands alone: it neither takes nor respects the single-instance
    // port, serves no link hand-over and shows no tray icon.
    QString screenshotPath;
    // The route to open instead of the splash screen's start-up check.
    QString initialRoute;
    // The loopback port that keeps a second copy from starting.
    quint16 instancePort = 47615;
    // The local socket over which a second copy hands its launch link to the
    // running one; empty picks the per-user default.
    QString handoverSocket;
    // When set, tests drive the window through a Unix socket at this path
    // (its folder must belong to this account); off otherwise.
    QString automationSocket;
};

// The library's entry: makes sure only one copy runs, prepares the window,
// the state container, the tray and the app root, then runs the event loop.
// `link` carries the tunnel channel of the host. A second copy hands its
// launch link (or a request to show the window) to the running copy and
// returns 0 before creating anything else.
int runApp(QApplication &app, runtime::MessageLink &link, const AppOptions &options = {});

} // namespace selu::app
