#pragma once

#include <QCoroTask>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

namespace selu {

class StateContainer;

// Finds the computer's public address through four outside echo services and
// reads a WireGuard configuration's DNS and interface address. Uses a network
// client of its own: no base URL, no default headers, no bearer token.
class IpService {
    Q_DISABLE_COPY_MOVE(IpService)
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

    // One echo service: where to ask and which key of its JSON answer holds the address.
    struct Endpoint {
        QUrl url;
        QString key;
    };

    // `hosts` are the four echo hosts in the order they are asked (the build's
    // by default); each is asked with `scheme` unless it is written with its
    // own ("http://host"). Tests point them at a plain-HTTP fixture.
    explicit IpService(QStringList hosts = defaultHosts(), QString scheme = QStringLiteral("https"),
                       std::chrono::milliseconds timeout = kDefaultTimeout);
    // Ends the look-ups still under way while everything they touch is alive.
    virtual ~IpService();
    static std::unique_ptr<IpService> create(StateContainer &container);

    [[nodiscard]] static QStringList defaultHosts();
    // The four endpoints, in order; each host may carry a port ("127.0.0.1:8080").
    [[nodiscard]] static QList<Endpoint> endpointsFor(const QString &scheme, const QStringList &hosts);
    [[nodiscard]] const QList<Endpoint> &endpoints() const noexcept { return m_endpoints; }

    // The first non-empty address an endpoint gives, asking one at a time in
    // order; nothing when all fail. Never raises.
    virtual QCoro::Task<std::optional<QString>> getPublicIp();
    // Ends every look-up under way at once: its request is aborted and it
    // asks no further service, answering nothing. Quitting never waits on one.
    void cancelPending();
    // Requests of look-ups still waiting for an answer.
    [[nodiscard]] int pendingRequests() const noexcept { return static_cast<int>(m_pending.size()); }

    // The first "DNS = ..." line's value as written (the whole list); lines
    // with more than one "=" are passed over. Case-insensitive key.
    [[nodiscard]] static std::optional<QString> parseDnsFromConfig(const QString &config);
    // The first "Address = ..." line's value up to its first "/". Case-sensitive key.
    [[nodiscard]] static std::optional<QString> parseNetworkIpFromConfig(const QString &config);

private:
    QCoro::Task<std::optional<QString>> ask(Endpoint endpoint);

    QList<Endpoint> m_endpoints;
    std::chrono::milliseconds m_timeout;
    QNetworkAccessManager m_network;
    QList<QPointer<QNetworkReply>> m_pending;
    // Raised by cancelPending(); a look-up that sees it changed stops.
    quint64 m_cancelGeneration = 0;
};

} // namespace selu
