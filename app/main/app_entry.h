#pragma once

#include <QString>

class QGuiApplication;

namespace selu::runtime {
class MessageLink;
}

namespace selu::app {

struct AppOptions {
    // When set, the first rendered frame of the window is saved here as a PNG
    // and the app quits: used by scripts and tests to look at the UI. Such a
    // run stands alone: it neither claims nor respects the instance socket
    // and shows no tray icon.
    QString screenshotPath;
    // The route to open instead of the splash screen's start-up check.
    QString initialRoute;
    // The private folder of the instance socket (one running copy per
    // account; a second start hands its launch link to it); empty picks the
    // account's default ($XDG_RUNTIME_DIR or a private folder in /tmp).
    QString instanceDirectory;
    // Start with the tray icon only (as at login), when the desktop has a
    // tray; the autostart entry asks for it through SELUVPN_START_HIDDEN=1.
    bool startHidden = false;
    // When set, tests drive the window through a Unix socket at this path
    // (its folder must belong to this account); off otherwise.
    QString automationSocket;
};

// The library's entry: makes sure only one copy runs, prepares the window,
// the state container, the tray and the app root, then runs the event loop.
// `link` carries the tunnel channel of the host. A second copy hands its
// launch link (or a request to show the window) to the running copy and
// returns 0 before creating anything else; 1, with the reason on standard
// error, when the running copy does not take it.
int runApp(QGuiApplication &app, runtime::MessageLink &link, const AppOptions &options = {});

} // namespace selu::app
