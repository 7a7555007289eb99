#pragma once

#include <QString>
#include <QtGlobal>

#include <optional>

namespace selu::host {

// The setups leave a root recorder that rewrites the handshake record every 2
// seconds (asking WireGuard needs root); a record older than this belongs to a
// recorder that no longer runs and counts as unread.
inline constexpr qint64 kHandshakeRecordMaxAgeMs = 10000;

// The latest WireGuard handshake of the tunnel's peers, as seconds since the
// epoch: 0 when no peer has completed one yet. Nothing when the text names
// no peer or cannot be read; several peers give the most recent.

// From `wg show IFACE latest-handshakes`: one "PUBLIC_KEY<tab>SECONDS" line per peer.
[[nodiscard]] std::optional<qint64> parseLatestHandshakes(const QString &wgOutput);

// From the WireGuard control socket's answer to "get=1": a "public_key=" line
// opens each peer, "last_handshake_time_sec=" carries its time. An answer
// that ends in a non-zero "errno=" gives nothing.
[[nodiscard]] std::optional<qint64> parseUapiHandshakes(const QString &answer);

} // namespace selu::host
