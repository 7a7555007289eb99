#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

class QLocalServer;

namespace selu {

class StateContainer;

// The operating system's hand-over of "seluvpn" links (and the web site's
// activation links) to the app: the link the app was launched with, once,
// and every later one as an event.
class LinkListener : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static std::unique_ptr<LinkListener> create(StateContainer &container);

    // The link the app was launched with, if any. Completes on a later turn
    // of the event loop, so whoever subscribed in the same turn sees it too.
    virtual QCoro::Task<std::optional<QUrl>> initialLink() = 0;

Q_SIGNALS:
    // A link that arrived while the app was running.
    void linkReceived(const QUrl &link);
};

// The desktop listener: the launch link comes from the command line (the
// packaged .desktop file passes it as "%u"); later links arrive as the
// platform's URL-open events (macOS) or from a second copy of the app, which
// hands its launch link to this one over a local socket and exits (Linux).
class DesktopLinkListener final : public LinkListener {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopLinkListener)
public:
    // `arguments` are the process's (the first one is the program);
    // `socketName` names the hand-over socket, empty for none.
    explicit DesktopLinkListener(QStringList arguments, QString socketName = handoverSocketName(),
                                 QObject *parent = nullptr);
    ~DesktopLinkListener() override;

    QCoro::Task<std::optional<QUrl>> initialLink() override;

    // The first argument that is an absolute link of a scheme the app takes.
    [[nodiscard]] static std::optional<QUrl> linkFromArguments(const QStringList &arguments);
    // The per-user name of the hand-over socket.
    [[nodiscard]] static QString handoverSocketName();
    // Sends one message to the running copy: a link, or an empty one to ask
    // it to show its window. False when nobody answered within `timeoutMs`.
    static bool handOver(const QString &socketName, const std::optional<QUrl> &link, int timeoutMs = 2000);
    // Whether the hand-over socket is being served.
    [[nodiscard]] bool isServing() const;

Q_SIGNALS:
    // A second copy asked for the window without bringing a link.
    void showRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onHandoverConnection();

    std::optional<QUrl> m_launchLink;
    // Whether initialLink() has handed the launch link out; URL-open events
    // before that are kept (the first as the launch link) rather than lost.
    bool m_launchTaken = false;
    QList<QUrl> m_early;
    QLocalServer *m_server = nullptr;
};

} // namespace selu
