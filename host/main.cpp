#include "tunnel_channel.h"
#include "tunnel_manager.h"

#include <main/app_entry.h>
#include <main/command_line.h>
#include <runtime/message_link.h>

#include <QCommandLineParser>
#ifdef Q_OS_MACOS
// The menu-bar icon and its menu are Qt Widgets there.
#include <QApplication>
using Application = QApplication;
#else
#include <QGuiApplication>
using Application = QGuiApplication;
#endif

#include <cstdio>
#include <cstdlib>

namespace {
constexpr int kShutdownWaitMs = 60000;
} // namespace

int main(int argc, char *argv[])
{
    // "seluvpn status", "connect", ...: answered by the copy that runs, before
    // this process builds a window of its own.
    if (const std::optional<int> status = selu::app::commandLineMain(argc, argv))
        return *status;

    Application app(argc, argv);
    Application::setApplicationName(QStringLiteral("SeluVPN"));
    Application::setOrganizationName(QStringLiteral("SeluVPN"));
    Application::setApplicationDisplayName(QStringLiteral("Selu VPN"));
    Application::setQuitOnLastWindowClosed(true);

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save the first frame of the window as a PNG and quit."),
                                  QStringLiteral("file"));
    parser.addOption(screenshot);
    QCommandLineOption automation(QStringLiteral("automation"),
                                  QStringLiteral("Let tests drive the window through a Unix socket at this path "
                                                 "(only this account can open it)."),
                                  QStringLiteral("socket"));
    parser.addOption(automation);
    parser.process(app);

    auto &manager = selu::host::TunnelManager::shared();
    selu::runtime::MessageLink link;
    selu::host::TunnelHost host(manager);
    host.setupTunnelChannel(link);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [&host]() { host.applicationWillTerminate(); });

    selu::app::AppOptions options;
    options.screenshotPath = parser.value(screenshot);
    // Off unless asked for.
    options.automationSocket = parser.value(automation);
    const int status = selu::app::runApp(app, link, options);
    // Whatever is up, being brought up or left is taken down before the
    // process ends (it may wait on the administrator prompt), within a bound;
    // a teardown still running then finishes on its own.
    if (!manager.waitForBackgroundWork(kShutdownWaitMs))
        qWarning("TunnelManager: the teardown is still running as the program ends");
    // Everything of ours is done and saved. What is left are the system's name
    // look-ups that a cancelled request started (the public-address services'
    // names, say): Qt's exit would wait for each to time out, seconds on a
    // network without DNS, so the process ends here instead.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}
