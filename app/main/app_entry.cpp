#include "app_entry.h"

#include "automation_actions.h"
#include "command_line.h"
#include "qml_setup.h"
#include "core/desktop/tray_controller.h"
#include "core/platform/automation_server.h"
#include "core/platform/autostart_entry.h"
#include "core/platform/instance_socket.h"
#include "core/platform/link_listener.h"
#include "core/platform/secure_store.h"
#include "core/platform/window_style.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QGuiApplication>
#include <QCursor>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QPointer>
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
// How long a start in the tray waits for the desktop's tray to appear.
constexpr int kTrayWaitMs = 10000;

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

// A second start: the running copy gets the launch link, or shows its window.
int handOverToRunningCopy(const QString &socketPath)
{
    const std::optional<QUrl> launchLink = DesktopLinkListener::linkFromArguments(QCoreApplication::arguments());
    QJsonObject request{{QStringLiteral("command"), launchLink ? QStringLiteral("open") : QStringLiteral("show")}};
    if (launchLink)
        request.insert(QStringLiteral("link"), QString::fromUtf8(launchLink->toEncoded()));
    QString error;
    const std::optional<QJsonObject> answer = InstanceSocket::request(socketPath, request, &error);
    if (!answer) {
        qCCritical(lcApp).noquote() << "App: Selu VPN already runs for this account but did not take the request:"
                                    << error;
        return 1;
    }
    if (!answer->value(QStringLiteral("ok")).toBool()) {
        qCCritical(lcApp).noquote() << "App: the running copy refused:"
                                    << answer->value(QStringLiteral("error")).toString();
        return 1;
    }
    return 0;
}

void showWindow(QQuickWindow *window)
{
    window->show();
    window->raise();
    window->requestActivate();
}

QCoro::Task<QJsonObject> answerInstanceRequest(QJsonObject request, QPointer<QQuickWindow> window,
                                               StateContainer &container)
{
    const QString command = request.value(QStringLiteral("command")).toString();
    if (command == QLatin1String("show")) {
        if (window)
            showWindow(window);
        co_return QJsonObject{{QStringLiteral("ok"), true}};
    }
    if (command == QLatin1String("open")) {
        const QUrl url = QUrl::fromEncoded(request.value(QStringLiteral("link")).toString().toUtf8(), QUrl::StrictMode);
        auto &listener = static_cast<DesktopLinkListener &>(container.get<LinkListener>());
        if (!listener.deliver(url))
            co_return InstanceSocket::failure(QStringLiteral("not a Selu VPN link"));
        if (window)
            showWindow(window);
        co_return QJsonObject{{QStringLiteral("ok"), true}};
    }
    if (command == QLatin1String("cli"))
        co_return co_await answerCommand(std::move(request), container);
    co_return InstanceSocket::failure(QStringLiteral("unknown command"));
}

} // namespace

int runApp(QGuiApplication &app, runtime::MessageLink &link, const AppOptions &options)
{
    const bool standalone = !options.screenshotPath.isEmpty();
    // A start at login (the autostart entry sets the variable) only puts the
    // icon in the tray.
    const bool startHidden = !standalone
        && (options.startHidden || qEnvironmentVariable(AutostartEntry::kHiddenVariable) == QLatin1String("1"));
    qunsetenv(AutostartEntry::kHiddenVariable); // not for the programs the app starts

    // Before anything else: a second copy must not start services or touch
    // the network. It passes its launch link on and leaves.
    InstanceSocket instance(options.instanceDirectory.isEmpty()
                                ? defaultInstancePlace()
                                : instancePlace(options.instanceDirectory, QString(), ::getuid()));
    if (!standalone) {
        QString reason;
        switch (instance.claim(&reason)) {
        case InstanceSocket::Role::First:
            break;
        case InstanceSocket::Role::Alone:
            qCWarning(lcApp).noquote() << "App: links and the command line cannot reach this copy:" << reason;
            break;
        case InstanceSocket::Role::Running:
            return handOverToRunningCopy(instance.place().socketPath());
        }
    }

    StateContainer container(link);
    container.provide<LinkListener>([](StateContainer &) -> std::unique_ptr<LinkListener> {
        return std::make_unique<DesktopLinkListener>(QCoreApplication::arguments());
    });

    // The credential store's libraries load after the first frame: whatever
    // asks for a secret before it waits.
    auto *secrets = qobject_cast<DeferredSecureStore *>(&container.get<SecureStore>());
    if (secrets)
        secrets->hold();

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

    // What the first frame does not need comes once it is out (at once when
    // the window starts hidden); queued, so that the frame's own rendering
    // returns first.
    const auto afterFirstFrame = [window, startHidden](std::function<void()> work) {
        if (startHidden)
            QTimer::singleShot(0, window, std::move(work));
        else
            QObject::connect(window, &QQuickWindow::frameSwapped, window, std::move(work),
                             Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
    };
    if (secrets)
        afterFirstFrame([secrets] { secrets->release(); });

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
    // Finding the desktop's tray and building its menu would only delay the
    // window.
    std::unique_ptr<TrayIconHost> trayIcon;
    std::unique_ptr<TrayController> tray;
    if (!standalone) {
        QGuiApplication::setQuitOnLastWindowClosed(false);
        afterFirstFrame([&trayIcon, &tray, &container, window]() {
            trayIcon = makeDesktopTray();
            tray = std::make_unique<TrayController>(container, *trayIcon, window);
            // init() completes at once; nothing to wait for.
            (void)tray->init();
        });

        // Later starts hand over their link or ask for the window.
        instance.setHandler([window, &container](QJsonObject request) {
            return answerInstanceRequest(std::move(request), window, container);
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

    if (!startHidden) {
        window->show();
        window->requestActivate();
    } else {
        // At login the panel may come up after the app; without any tray
        // the window shows, or the app would be out of reach.
        QTimer::singleShot(kTrayWaitMs, window, [window, &trayIcon] {
            if (!trayIcon || !trayIcon->isAvailable())
                showWindow(window);
        });
    }
    return app.exec();
}

} // namespace selu::app
