#pragma once

#include <QJsonObject>
#include <QMetaType>
#include <QString>

#include <optional>

namespace selu {

// One VPN server of the catalogue.
struct Server final {
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(QString hostname MEMBER hostname CONSTANT)
    Q_PROPERTY(QString publicIpText READ publicIpText CONSTANT)
    Q_PROPERTY(QString city MEMBER city CONSTANT)
    Q_PROPERTY(QString countryCode MEMBER countryCode CONSTANT)
    Q_PROPERTY(QString regionCodeText READ regionCodeText CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(qint64 currentPeers MEMBER currentPeers CONSTANT)
    Q_PROPERTY(qint64 maxPeers MEMBER maxPeers CONSTANT)
    Q_PROPERTY(bool isPremiumOnly MEMBER isPremiumOnly CONSTANT)
    Q_PROPERTY(bool isAvailable READ isAvailable CONSTANT)
    Q_PROPERTY(double loadPercent READ loadPercent CONSTANT)
    Q_PROPERTY(bool valid READ valid CONSTANT)

public:
    qint64 id = 0;
    QString name;
    QString hostname;
    std::optional<QString> publicIp;
    QString city;
    QString countryCode;
    std::optional<QString> regionCode;
    QString status;
    qint64 currentPeers = 0;
    qint64 maxPeers = 500;
    bool isPremiumOnly = false;

    [[nodiscard]] static Server fromJson(const QJsonObject &json);
    [[nodiscard]] QJsonObject toJson() const;

    // In service and not full.
    [[nodiscard]] bool isAvailable() const;
    // Share of the peer slots in use, 0..100.
    [[nodiscard]] double loadPercent() const;

    [[nodiscard]] QString publicIpText() const { return publicIp.value_or(QString()); }
    [[nodiscard]] QString regionCodeText() const { return regionCode.value_or(QString()); }
    // False only for a default-constructed placeholder (QML reads "no server" this way).
    [[nodiscard]] bool valid() const { return !hostname.isEmpty(); }

    friend bool operator==(const Server &, const Server &) = default;
};

// The server summary nested inside a peer.
struct PeerServer final {
    qint64 id = 0;
    QString city;

    [[nodiscard]] static PeerServer fromJson(const QJsonObject &json);
    friend bool operator==(const PeerServer &, const PeerServer &) = default;
};

// One device's WireGuard peer on the signed-in account.
struct Peer final {
    qint64 id = 0;
    std::optional<QString> deviceName;
    std::optional<QString> deviceType;
    QString protocol;
    bool isActive = false;
    std::optional<QString> totalDataTransferred;
    std::optional<PeerServer> server;

    [[nodiscard]] static Peer fromJson(const QJsonObject &json);
    friend bool operator==(const Peer &, const Peer &) = default;
};

// Display name and flag of the twelve countries the service runs servers in.
namespace CountryLookup {
[[nodiscard]] QString name(const QString &code);
[[nodiscard]] QString flag(const QString &code);
} // namespace CountryLookup

} // namespace selu

Q_DECLARE_METATYPE(selu::Server)
