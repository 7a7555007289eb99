#pragma once

#include "clock.h"
#include "database.h"
#include "router.h"
#include "seed.h"
#include "wireguard.h"

#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcBackend)

namespace selu::devbackend {

class Assistant;

struct BackendSettings {
    QString outboxPath;       // codes "sent" are appended here; empty: log only
    QString endpoint;         // HOST:PORT for every configuration; empty: the server's host name
    QString wgInterface;      // empty: no live interface
    bool testClock = false;   // enables POST /_test/clock
    bool adsFill = false;     // the ad server hands out the seed's cards (else: no fill)
    bool adsConsent = false;  // the ad server asks for consent, whatever the seed says
};

// The service behind the REST API: accounts and their codes, devices and
// bearer sessions, the catalogue, peers and free sessions with their
// WireGuard configurations, favourites, plans, ad configuration and the chat
// assistant. Runs on the main thread; the HTTP front end hands it one request
// at a time.
class Backend final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Backend)
public:
    Backend(Database &db, Seed seed, BackendSettings settings, Clock &clock, QObject *parent = nullptr);
    ~Backend() override;

    // Adds missing seed accounts, settles the endpoint key and, with a live
    // interface, registers every stored peer and free session on it.
    // Throws std::runtime_error when the backend cannot serve.
    void start();

    // Any path; answers are JSON objects whatever happens.
    [[nodiscard]] ApiResponse handle(ApiRequest request);

    // One line per seed account: e-mail (or token only), access token, plan.
    [[nodiscard]] QStringList demoSummary();

private:
    // Who is calling, from the bearer token.
    struct Caller {
        qint64 userId = 0;
        qint64 deviceId = 0;
    };
    struct User {
        qint64 id = 0;
        std::optional<QString> email;
        std::optional<QString> phone;
        std::optional<QString> name;
        QString passwordHash;
        QString plan;
        std::optional<qint64> planExpiresAt;
        int maxDevices = 0;
        QString status;
        bool verified = false;
        QString accessToken;
        std::optional<int> sessionCapMinutes;
        bool unclaimedPremium = false;
        qint64 createdAt = 0;
        QString codeChannel;
        bool verifyAtSignUp = false;
    };
    // Where a code goes and how the answer names it.
    struct CodeRoute {
        QString channel; // "email" or "whatsapp"
        QString destination;
    };

    void registerRoutes();
    void seedAccounts();
    void seedDevice(qint64 userId, const SeedDevice &device, qint64 now);
    void settleServerKey();
    void syncInterface();
    void sweepFreeSessions();

    // Authentication.
    std::optional<Caller> optionalCaller(const ApiRequest &request);
    Caller requireCaller(const ApiRequest &request);
    std::optional<User> loadUser(const QString &where, const QVariantList &values);
    User userById(qint64 id);
    QString openSession(qint64 userId, qint64 deviceId);
    qint64 registerDevice(qint64 userId, const std::optional<QString> &name, const std::optional<QString> &type);
    [[nodiscard]] bool isPremium(const User &user) const;
    [[nodiscard]] QJsonObject userJson(const User &user) const;
    // userJson with a "name" that is always a text, for answers whose readers require one.
    [[nodiscard]] QJsonObject namedUserJson(const User &user) const;
    [[nodiscard]] QJsonObject entitlementJson(const std::optional<User> &user) const;
    void ensureActive(const User &user, const QString &message);

    // Codes sent by e-mail or WhatsApp.
    // The user asked with a phone: WhatsApp to that phone. With an e-mail: the
    // account's own channel.
    [[nodiscard]] static CodeRoute codeRoute(const User &user, bool byPhone);
    void sendCode(const User &user, const QString &purpose, const CodeRoute &route);
    void checkCode(const User &user, const QString &purpose, const QString &code);
    std::optional<User> userByEmailOrPhone(const QJsonObject &body);

    // Catalogue, peers and free sessions.
    [[nodiscard]] QHash<qint64, int> liveCounts();
    [[nodiscard]] QJsonObject serverJson(const SeedServer &server, const QHash<qint64, int> &live) const;
    [[nodiscard]] static QJsonObject serverSummary(const SeedServer &server);
    const SeedServer &connectableServer(qint64 serverId, bool premium);
    QString allocateAddress();
    // The account's peers, or only the one given.
    QJsonArray peerList(qint64 userId, qint64 onlyPeerId = 0);
    [[nodiscard]] QString wireGuardConfig(const QString &privateKey, const QString &address,
                                          const SeedServer &server) const;
    void removeFromInterface(const QString &publicKey);
    void removeDevice(qint64 userId, qint64 deviceId);

    // Favourites.
    QString favouritesOwner(const ApiRequest &request, const std::optional<QString> &deviceId);
    QJsonArray favouriteIds(const QString &owner);

    // Handlers, one per endpoint.
    ApiResponse authRegister(const ApiRequest &r);
    ApiResponse authLogin(const ApiRequest &r);
    ApiResponse authVerifyOtp(const ApiRequest &r);
    ApiResponse authResendOtp(const ApiRequest &r);
    ApiResponse authRecover(const ApiRequest &r);
    ApiResponse authVerifyRecovery(const ApiRequest &r);
    ApiResponse activate(const ApiRequest &r);
    ApiResponse tokenDevices(const ApiRequest &r);
    ApiResponse tokenDevicesRemove(const ApiRequest &r);
    ApiResponse currentUser(const ApiRequest &r);
    ApiResponse account(const ApiRequest &r);
    ApiResponse servers(const ApiRequest &r);
    ApiResponse recommendedServer(const ApiRequest &r);
    ApiResponse freeServers(const ApiRequest &r);
    ApiResponse freeServer(const ApiRequest &r);
    ApiResponse listPeers(const ApiRequest &r);
    ApiResponse createPeer(const ApiRequest &r);
    ApiResponse peerConfig(const ApiRequest &r);
    ApiResponse deletePeer(const ApiRequest &r);
    ApiResponse freeConnect(const ApiRequest &r);
    ApiResponse freeDisconnect(const ApiRequest &r);
    ApiResponse listFavourites(const ApiRequest &r);
    ApiResponse addFavourite(const ApiRequest &r);
    ApiResponse removeFavourite(const ApiRequest &r);
    ApiResponse mergeFavourites(const ApiRequest &r);
    ApiResponse plans(const ApiRequest &r);
    ApiResponse adConfig(const ApiRequest &r);
    ApiResponse chat(const ApiRequest &r);
    ApiResponse advanceClock(const ApiRequest &r);
    // The ad server beside the API: consent, cards and their pictures.
    ApiResponse adServer(const ApiRequest &r);
    ApiResponse signUpVerifiedAtOnce(const User &user, const QString &password);

    [[nodiscard]] QString isoTime(qint64 ms) const;

    Database &m_db;
    Seed m_seed;
    BackendSettings m_settings;
    // The --endpoint's address when it is an IP address: every server's public address then.
    std::optional<QString> m_endpointAddress;
    Clock &m_clock;
    Router m_router;
    Ipv4Pool m_pool;
    std::optional<WireGuardInterface> m_interface;
    QString m_serverPublicKey;
    std::unique_ptr<Assistant> m_assistant;
    QTimer m_sweepTimer;
    // The next card per ad unit, so a demo shows them in turn.
    QHash<QString, int> m_adRotation;
};

} // namespace selu::devbackend
