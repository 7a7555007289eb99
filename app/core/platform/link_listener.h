#pragma once

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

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
// hands its launch link to this one over the instance socket and exits
// (Linux; the app's entry passes them to `deliver`).
class DesktopLinkListener final : public LinkListener {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DesktopLinkListener)
public:
    // `arguments` are the process's (the first one is the program).
    explicit DesktopLinkListener(QStringList arguments, QObject *parent = nullptr);
    ~DesktopLinkListener() override;

    QCoro::Task<std::optional<QUrl>> initialLink() override;

    // The first argument that is an absolute link of a scheme the app takes.
    [[nodiscard]] static std::optional<QUrl> linkFromArguments(const QStringList &arguments);
    // Whether the app takes links of this URL's scheme.
    [[nodiscard]] static bool isTakenLink(const QUrl &url);

    // A link that reached the app while it runs. Returns false for a link of
    // a scheme the app does not take. Kept (the first as the launch link)
    // until the launch link has been asked for, so none is lost at start.
    bool deliver(const QUrl &url);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QUrl> m_launchLink;
    // Whether initialLink() has handed the launch link out; links before
    // that are kept (the first as the launch link) rather than lost.
    bool m_launchTaken = false;
    QList<QUrl> m_early;
};

} // namespace selu
