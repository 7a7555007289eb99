#include "app_entry.h"

#include "app_scope.h"
#include "automation_actions.h"
#include "qml_setup.h"
#include "core/desktop/tray_controller.h"
#include "core/platform/automation_server.h"
#include "core/platform/link_listener.h"
#include "core/platform/single_instance_guard.h"
#include "core/platform/window_style.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QApplication>
#include <QCursor>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <runtime/message_link.h>

Q_LOGGING_CATEGORY(lcApp, "selu.app")

namespace selu::app {

namespace {

constexpr QSize kWindowSize(420, 760);

void placeWindow(QQuickWindow &window)
{
    window.setTitle(QStringLiteral("Selu VPN"));
    styleMainWindow(window);
    window.setProperty("titleBarInset", titleBarInset());
    if (window.windowStates() & (Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized))
        window.setWindowStates(Qt::WindowNoState);
    window.setMinimumSize(kWindowSize);
    window.setMaximumSize(kWindowSize);
    window.resize(kWindowSize);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame(QPoint(0, 0), kWindowSize);
        frame.moveCenter(screen->availableGeometry().center());
        window.setPosition(frame.topLeft());
    }
}

// SIGTERM, SIGINT and SIGHUP end the app the way Quit does: the tunnel goes
// down first. The handler only writes a byte to a socket; the event loop
// reads it and calls `quit`. A second signal, or a quit that has not ended the
// loop within the bound, ends the loop at once; the host then still takes the
// tunnel down before the process exits.
class TerminationSignals final {
public:
    static constexpr int kBoundMs = 20000;

    explicit TerminationSignals(std::function<void()> quit)
        : m_quit(std::move(quit))
    {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, s_fds) != 0)
            return;
        for (const int fd : s_fds) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        m_notifier = std::make_unique<QSocketNotifier>(s_fds[1], QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { onSignal(); });
        struct sigaction action {};
        action.sa_handler = &TerminationSignals::handle;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
    }

    ~TerminationSignals()
    {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        for (const int signal : {SIGTERM, SIGINT, SIGHUP})
            ::sigaction(signal, &action, nullptr);
        m_notifier.reset();
        for (int &fd : s_fds) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }
    TerminationSignals(const TerminationSignals &) = delete;
    TerminationSignals &operator=(const TerminationSignals &) = delete;

private:
    static void handle(int)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(s_fds[0], &byte, 1);
    }

    void onSignal()
    {
        char buffer[16];
        while (::read(s_fds[1], buffer, sizeof buffer) > 0) {
        }
        if (m_quitting) {
            QCoreApplication::exit(0);
            return;
        }
        m_quitting = true;
        qCInfo(lcApp) << "App: asked to end; disconnecting first";
        QTimer::singleShot(kBoundMs, qApp, [] { QCoreApplication::exit(0); });
        m_quit();
    }

    static inline int s_fds[2] = {-1, -1};
    std::function<void()> m_quit;
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_quitting = false;
};

} // namespace

int runApp(QApplication &app, runtime::MessageLink &link, const AppOptions &options)
{
    const bool standalone = !options.screenshotPath.isEmpty();
    const QString socketName =
        options.handoverSocket.isEmpty() ? DesktopLinkListener::handoverSocketName() : options.handoverSocket;

    // Before anything else: a second copy must not start services or touch
    // the network. It passes its launch link on and leaves.
    SingleInstanceGuard guard(options.instancePort);
    if (!standalone && !guard.acquire()) {
        const std::optional<QUrl> launchLink = DesktopLinkListener::linkFromArguments(QCoreApplication::arguments());
        if (!DesktopLinkListener::handOver(socketName, launchLink))
            qCInfo(lcApp) << "App: another copy holds the instance port; exiting";
        return 0;
    }

    StateContainer container(link);
    container.provide<LinkListener>([standalone, socketName](StateContainer &) -> std::unique_ptr<LinkListener> {
        return std::make_unique<DesktopLinkListener>(QCoreApplication::arguments(),
                                                     standalone ? QString() : socketName);
    });

    QQmlApplicationEngine engine;
    prepareEngine(engine, container);
    container.get<Router>().go(Router::initialLocation(options.initialRoute));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Selu/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        qCCritical(lcApp) << "App: the main window failed to load";
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        qCCritical(lcApp) << "App: the root object is not a window";
        return 1;
    }
    placeWindow(*window);

    std::unique_ptr<AutomationServer> automation;
    if (!options.automationSocket.isEmpty()) {
        automation = std::make_unique<AutomationServer>(window);
        QString error;
        if (!automation->listen(options.automationSocket, &error)) {
            qCCritical(lcApp).noquote() << "App: automation socket not available:" << error;
            return 1;
        }
        addAutomationActions(*automation, container);
    }

    // The tray: closing the window hides it, "Quit" in the tray ends the app.
    // It is set up once the first frame is out: finding the desktop's tray
    // and building its menu would only delay the window.
    std::unique_ptr<SystemTrayIconHost> trayIcon;
    std::unique_ptr<TrayController> tray;
    if (!standalone) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        // Queued: the frame's own rendering returns first.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window,
            [&trayIcon, &tray, &container, window]() {
                trayIcon = std::make_unique<SystemTrayIconHost>();
                tray = std::make_unique<TrayController>(container, *trayIcon, window);
                // init() completes at once; nothing to wait for.
                (void)tray->init();
            },
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));

        // A second launch asks for the window (with or without a link).
        auto &listener = static_cast<DesktopLinkListener &>(container.get<LinkListener>());
        QObject::connect(&listener, &DesktopLinkListener::showRequested, window, [window] {
            window->show();
            window->raise();
            window->requestActivate();
        });
    }

    if (standalone) {
        const QString path = options.screenshotPath;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [window, path]() {
                // Give bindings one more frame to settle before taking the picture.
                QTimer::singleShot(200, window, [window, path]() {
                    const bool ok = window->grabWindow().save(path, "PNG");
                    if (!ok)
                        qCCritical(lcApp).noquote() << "App: could not save screenshot to" << path;
                    QCoreApplication::exit(ok ? 0 : 1);
                });
            },
            Qt::SingleShotConnection);
    }

    // A signal quits as the tray's Quit does (disconnect, then end).
    TerminationSignals terminationSignals([&tray] {
        if (tray)
            (void)tray->quit(); // catches everything
        else
            QCoreApplication::exit(0);
    });

    window->show();
    window->requestActivate();
    return app.exec();
}

} // namespace selu::app
