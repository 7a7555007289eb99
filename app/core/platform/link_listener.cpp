#include "link_listener.h"

#include <QCoreApplication>
#include <QFileOpenEvent>

#include <utility>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

namespace selu {

namespace {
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

DesktopLinkListener::DesktopLinkListener(QStringList arguments, QObject *parent)
    : LinkListener(parent)
    , m_launchLink(linkFromArguments(arguments))
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

DesktopLinkListener::~DesktopLinkListener()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool DesktopLinkListener::isTakenLink(const QUrl &url)
{
    return url.isValid() && !url.isRelative() && isTakenScheme(url);
}

bool DesktopLinkListener::deliver(const QUrl &url)
{
    if (!isTakenLink(url))
        return false;
    if (m_launchTaken)
        Q_EMIT linkReceived(url);
    else if (!m_launchLink)
        m_launchLink = url;
    else
        m_early.append(url);
    return true;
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
        if (isTakenLink(url))
            return url;
    }
    return std::nullopt;
}

bool DesktopLinkListener::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FileOpen) {
        // macOS hands the link that launched the app over as an event, often
        // before anyone listens: deliver keeps it until it is asked for.
        if (deliver(static_cast<QFileOpenEvent *>(event)->url()))
            return true;
    }
    return LinkListener::eventFilter(watched, event);
}

} // namespace selu
