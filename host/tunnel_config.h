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
// and blank lines stay where they were.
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
};

// The settings of a parsed configuration, or nothing when a required key
// (PrivateKey, Address, Endpoint, PublicKey) is missing; `why` then names it.
[[nodiscard]] std::optional<TunnelSettings> settingsFromConfig(const ConfigMap &config, const QString &configPath,
                                                               QString *why = nullptr);

// Empty when every value can be handed to a command as it is; otherwise the
// reason. A value holding a control character, or a word starting with "-"
// that a tool would read as an option, is refused: quoting keeps the shell
// from reading it, but not the tool it is handed to.
[[nodiscard]] QString unsafeValueReason(const TunnelSettings &settings);

// Derived values shared by the setup scripts.
[[nodiscard]] QString interfaceAddress(const QString &address); // text before the first "/"
[[nodiscard]] QStringList allowedIpEntries(const QString &allowedIps);
[[nodiscard]] QStringList dnsServers(const QString &dns);
[[nodiscard]] QStringList addressEntries(const QString &address); // comma-separated, trimmed
// The host of an endpoint for the exclusion route: "[2001:db8::1]:51820" gives
// "2001:db8::1", "vpn.example.com:51820" gives "vpn.example.com".
[[nodiscard]] QString endpointHost(const QString &endpoint);

// One literal shell word: single-quoted, with each ' written as '\''.
[[nodiscard]] QString shellQuote(const QString &value);

} // namespace selu::host
