#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace selu::devbackend {

struct SeedServer {
    qint64 id = 0;
    QString name;
    QString hostname;
    std::optional<QString> publicIp;
    QString city;
    QString countryCode;
    std::optional<QString> regionCode;
    QString status;
    int currentPeers = 0; // peers on it besides the ones this backend issues
    int maxPeers = 500;
    bool premiumOnly = false;

    [[nodiscard]] bool isActive() const { return status == QLatin1String("active"); }
};

// A device already registered under a seed account, as if activated elsewhere.
struct SeedDevice {
    std::optional<QString> name;
    std::optional<QString> type;       // "macos", "windows", ...
    std::optional<qint64> serverId;    // the server its peer is on; none: no peer
    bool active = true;                // seen just now, or a month before the first start
};

struct SeedAccount {
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QString> name;
    std::optional<QString> phone;
    QString plan = QStringLiteral("free");
    std::optional<int> planDays; // expiry relative to the first start; negative: already expired
    int maxDevices = 3;
    QString status = QStringLiteral("active");
    QString accessToken;
    std::optional<int> sessionCapMinutes;
    bool unclaimedPremium = false;
    QString codeChannel = QStringLiteral("email"); // or "whatsapp": codes go to the phone
    // Waits unconfirmed, without a password, until someone signs up with its
    // e-mail; that sign-up is confirmed at once, without a code.
    bool verifyAtSignUp = false;
    std::vector<SeedDevice> devices;
    QString note; // printed at start to tell the demo accounts apart
};

struct SeedSettings {
    int freeSessionCapMinutes = 90;
    int codeTtlMinutes = 10;
    // The wait before another code of the same purpose may be sent.
    int codeResendSecondsRegistration = 30;
    int codeResendSecondsRecovery = 60;
    int codeMaxAttempts = 5;
    int defaultMaxDevices = 3;
    QString dns = QStringLiteral("1.1.1.1, 1.0.0.1");
    QString allowedIps = QStringLiteral("0.0.0.0/0, ::/0");
    QString tunnelNetwork = QStringLiteral("10.66.0.0/16");
    int persistentKeepalive = 25;
    int wireguardPort = 51820;
    std::optional<QString> serverPrivateKey;
};

// One house ad the ad server hands out.
struct SeedCreative {
    QString id;
    QString headline;
    QString body;
    QString callToAction;
    QString link;                 // https
    std::optional<QString> image; // a picture shipped with the backend (":/devbackend/ads/NAME")
    QStringList units;            // the ad units it serves; empty: every unit
};

// The ad server: whether it asks for consent, under which terms, and its cards.
struct SeedAds {
    bool consentRequired = false;
    QString policyVersion = QStringLiteral("2024-06");
    std::vector<SeedCreative> creatives;
};

// The catalogue, plans, ad configuration and demo accounts the backend starts
// from. Servers, plans and the ad configuration are read afresh at every start;
// accounts are added when they do not exist yet.
struct Seed {
    SeedSettings settings;
    std::vector<SeedServer> servers;
    QJsonArray plans;
    QJsonValue adConfig; // an object, or null for "no configuration"
    SeedAds ads;
    std::vector<SeedAccount> accounts;

    [[nodiscard]] const SeedServer *server(qint64 id) const;

    // Throws std::runtime_error naming the offending entry.
    static Seed fromJson(const QByteArray &json);
    static Seed builtIn();
    static Seed fromFile(const QString &path);
};

// An IPv4 network "A.B.C.D/N" as a first address and a host count.
struct Ipv4Pool {
    quint32 network = 0;
    int prefix = 0;
    static Ipv4Pool parse(const QString &cidr); // throws std::runtime_error
    // The gateway (first host) is kept for the endpoint itself.
    [[nodiscard]] quint32 firstClient() const { return network + 2; }
    [[nodiscard]] quint32 lastClient() const;
    [[nodiscard]] static QString format(quint32 address);
};

} // namespace selu::devbackend
