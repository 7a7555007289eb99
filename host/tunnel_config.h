#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace selu::host {

// Flat key → value map of a WireGuard configuration text; sections are not
// tracked, so a later section's key replaces an earlier one. Keys keep case.
using ConfigMap = QHash<QString, QString>;

[[nodiscard]] ConfigMap parseConfig(const QString &text);

// The file `wg setconf` reads: interface-only lines (Address, DNS, MTU, ...)
// removed, every other key line written as "key = value"; headers, comments
// and blank lines stay where they were. An AllowedIPs value is written as its
// cleaned list (empty pieces and white space dropped), since `wg setconf`
// refuses an empty piece that the routes leave out.
[[nodiscard]] QString formatConfig(const QString &text);

// What a setup script needs from one configuration.
struct TunnelSettings {
    QString configPath; // the file written for `wg setconf`
    QString address;
    std::optional<QString> dns; // absent: the system's DNS is left alone
    QString allowedIps;         // "0.0.0.0/0" when the configuration has none
    QString endpoint;
    QString publicKey;
    QString privateKey;
    std::optional<QString> presharedKey;
    std::optional<QString> keepalive;
    friend bool operator==(const TunnelSettings &, const TunnelSettings &) = default;
};

// The settings of a parsed configuration, or nothing when a required key
// (PrivateKey, Address, Endpoint, PublicKey) is missing; `why` then names it.
[[nodiscard]] std::optional<TunnelSettings> settingsFromConfig(const ConfigMap &config, const QString &configPath,
                                                               QString *why = nullptr);

// Empty when every value is one that `wg setconf`, the address, route and DNS
// tools of both platforms accept; otherwise the reason. Keys are canonical
// Base64 of 32 bytes; addresses, networks and DNS servers are IP literals (a
// network without bits outside its prefix); the endpoint is an IP literal
// (IPv6 in brackets) or a host name, then a port; the keepalive is 0 to 65535
// or "off". So no value can hold a control character or pass as an option.
[[nodiscard]] QString invalidValueReason(const TunnelSettings &settings);

// The whole configuration as the Linux runner takes it: one [Interface] and
// one [Peer] section holding only the known keys, lists cleaned.
[[nodiscard]] QString formatTunnelFile(const TunnelSettings &settings);

// Reads a file written by formatTunnelFile, as strictly as the privileged side
// must: the two sections in order, each key known, in its section and given
// once, no control character anywhere, every value valid. Nothing, with the
// reason in `why`, when the file is refused.
[[nodiscard]] std::optional<TunnelSettings> readTunnelFile(const QString &text, const QString &configPath,
                                                           QString *why = nullptr);

// Largest configuration the host takes, in bytes of UTF-8.
inline constexpr qsizetype kMaxConfigBytes = 64 * 1024;
// Largest file the Linux runner takes: the file written from such a
// configuration, whose lists may grow by a space after each comma.
inline constexpr qsizetype kMaxTunnelFileBytes = 2 * kMaxConfigBytes;

// Derived values shared by the setup scripts.
[[nodiscard]] QString interfaceAddress(const QString &address); // text before the first "/"
[[nodiscard]] QStringList allowedIpEntries(const QString &allowedIps);
// The entries as networks in one spelling each ("::0/0" and "0::/0" give
// "::/0", "10.1.2.3/8" gives "10.0.0.0/8", a bare address gets its full
// prefix), repeats dropped; an entry that is no network stays as written, for
// the value checks to refuse. Joined again with ", " by cleanedAllowedIps.
[[nodiscard]] QStringList canonicalAllowedIps(const QString &allowedIps);
[[nodiscard]] QString cleanedAllowedIps(const QString &allowedIps);

// Which default routes an AllowedIPs list asks for, read as networks: a full
// tunnel of that family, which the connected guard keeps traffic inside.
struct DefaultRoutes {
    bool ipv4 = false;
    bool ipv6 = false;
    [[nodiscard]] bool any() const { return ipv4 || ipv6; }
};
[[nodiscard]] DefaultRoutes defaultRoutes(const QString &allowedIps);
[[nodiscard]] QStringList dnsServers(const QString &dns);
[[nodiscard]] QStringList addressEntries(const QString &address); // comma-separated, trimmed
// The host of an endpoint for the exclusion route: "[2001:db8::1]:51820" gives
// "2001:db8::1", "vpn.example.com:51820" gives "vpn.example.com".
[[nodiscard]] QString endpointHost(const QString &endpoint);
// The port of an endpoint (text after the host), empty when there is none.
[[nodiscard]] QString endpointPort(const QString &endpoint);

// IP literals as the system's own parser reads them.
[[nodiscard]] bool isIpv4Literal(const QString &text);
[[nodiscard]] bool isIpv6Literal(const QString &text);

// One literal shell word: single-quoted, with each ' written as '\''.
[[nodiscard]] QString shellQuote(const QString &value);

} // namespace selu::host
