#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace selu {

class LinkListener;
class StateContainer;

// Receives the links the operating system hands to the app, recognises the
// forms that carry an access token and publishes each token. It does nothing
// with a token itself: the app root offers a signed-in user to switch to it,
// and the activation screens take it for a signed-out user.
class DeepLinkService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(DeepLinkService)
    Q_PROPERTY(QString pendingToken READ pendingToken NOTIFY changed)
public:
    // `webHost` is the host of the service's web site, whose "/activate"
    // links are taken as well.
    DeepLinkService(LinkListener &listener, QString webHost, QObject *parent = nullptr);
    static std::unique_ptr<DeepLinkService> create(StateContainer &container);

    // The token a link carries, exactly as found; nothing for any other link.
    [[nodiscard]] static std::optional<QString> tokenFromLink(const QUrl &link, const QString &webHost);

    // Handles the launch link, then every later one. Run once; later calls
    // do nothing.
    QCoro::Task<void> initialize();

    // The last token published and not yet dealt with.
    [[nodiscard]] const QString &pendingToken() const noexcept { return m_pending; }
    // Marks the last token as dealt with.
    Q_INVOKABLE void consumePendingToken();

    // Handles one link as if the system had delivered it.
    void handleLink(const QUrl &link);
    // Publishes a token again: one that a token screen took by link but did
    // not act on, because the activation before it succeeded.
    void publishToken(const QString &token);

Q_SIGNALS:
    // The token stream: each token goes to whoever is connected at that
    // moment; a token published while nobody listens is lost.
    void tokenReceived(const QString &token);
    // A token was published or dealt with.
    void changed();

private:
    QPointer<LinkListener> m_listener;
    QString m_webHost;
    QString m_pending;
    bool m_initialized = false;
};

} // namespace selu
