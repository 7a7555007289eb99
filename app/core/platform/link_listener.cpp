#include "link_listener.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include <utility>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcLinks, "selu.links")

namespace selu {

namespace {
// One line per message: "open <link>" or "show".
constexpr int kMaxMessage = 8192;

bool isTakenScheme(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("seluvpn") || scheme == QLatin1String("https");
}
} // namespace

std::unique_ptr<LinkListener> LinkListener::create(StateContainer &)
{
    return std::make_unique<DesktopLinkListener>(QCoreApplication::arguments());
}

DesktopLinkListener::DesktopLinkListener(QStringList arguments, QString socketName, QObject *parent)
    : LinkListener(parent)
    , m_launchLink(linkFromArguments(arguments))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    if (socketName.isEmpty())
        return;
    m_server = new QLocalServer(this);
    // Only this user's processes may hand links over.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A socket file left by a copy that crashed would block the name.
    QLocalServer::removeServer(socketName);
    if (!m_server->listen(socketName)) {
        qCWarning(lcLinks).noquote() << "LinkListener: cannot serve" << socketName << ":" << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &DesktopLinkListener::onHandoverConnection);
}

DesktopLinkListener::~DesktopLinkListener()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool DesktopLinkListener::isServing() const
{
    return m_server && m_server->isListening();
}

QCoro::Task<std::optional<QUrl>> DesktopLinkListener::initialLink()
{
    QPointer<DesktopLinkListener> self(this);
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await qCoro(&turn, &QTimer::timeout);
    if (!self)
        co_return std::nullopt;
    if (!m_launchTaken) {
        m_launchTaken = true;
        // Links that came after the launch link and before anyone asked for it
        // go out once the asker has had its turn to subscribe.
        const QList<QUrl> early = std::exchange(m_early, {});
        if (!early.isEmpty()) {
            QTimer::singleShot(0, this, [this, early] {
                for (const QUrl &url : early)
                    Q_EMIT linkReceived(url);
            });
        }
    }
    // A copy: co_return of a member would move it out and lose the link for the next caller.
    co_return std::optional<QUrl>(m_launchLink);
}

std::optional<QUrl> DesktopLinkListener::linkFromArguments(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg.startsWith(QLatin1Char('-')))
            continue;
        const QUrl url(arg, QUrl::StrictMode);
        if (url.isValid() && !url.isRelative() && isTakenScheme(url))
            return url;
    }
    return std::nullopt;
}

QString DesktopLinkListener::handoverSocketName()
{
    return QStringLiteral("seluvpn-links-%1").arg(::getuid());
}

bool DesktopLinkListener::handOver(const QString &socketName, const std::optional<QUrl> &link, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    const QByteArray message = link ? QByteArray("open ") + link->toEncoded() + '\n' : QByteArray("show\n");
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Wait for the running copy to close the connection: it has read the line.
    socket.waitForDisconnected(timeoutMs);
    return true;
}

void DesktopLinkListener::onHandoverConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kMaxMessage)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kMaxMessage).trimmed();
            socket->disconnectFromServer();
            if (line == "show") {
                Q_EMIT showRequested();
            } else if (line.startsWith("open ")) {
                const QUrl url = QUrl::fromEncoded(line.mid(5), QUrl::StrictMode);
                if (url.isValid() && isTakenScheme(url)) {
                    Q_EMIT showRequested();
                    Q_EMIT linkReceived(url);
                }
            }
        });
    }
}

bool DesktopLinkListener::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
        if (url.isValid() && isTakenScheme(url)) {
            // macOS hands the link that launched the app over as an event, often
            // before anyone listens: keep it as the launch link until it is asked for.
            if (m_launchTaken)
                Q_EMIT linkReceived(url);
            else if (!m_launchLink)
                m_launchLink = url;
            else
                m_early.append(url);
            return true;
        }
    }
    return LinkListener::eventFilter(watched, event);
}

} // namespace selu
