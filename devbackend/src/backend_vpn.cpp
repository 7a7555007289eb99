// The catalogue, account peers and free sessions.
#include "backend.h"

#include "crypto.h"
#include "json_input.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QSet>
#include <QSqlQuery>

namespace selu::devbackend {
namespace {

// Serves the server catalogue and hands out WireGuard configurations, either as lasting peers tied
// to an account or as time-limited sessions tied to a device id. Both kinds live in their own
// table but share one address pool and count together towards a server's load. Creating either one
// checks the server, picks an address, generates keys, inserts the row and registers the key on
// the interface, all before the transaction commits. Removal goes the other way: the public key is
// read from the row, taken off the interface, and then the row is deleted. The interface is
// optional, and without it only the records change.
constexpr int kMaxDeviceIdLength = 200;
// Free sessions outlive their cap by this much, so the client's own timer
// ends them before the endpoint drops the peer.
constexpr qint64 kFreeSessionGraceMs = 60'000;
// Many Macs report no system id; such devices must not end each other's sessions.
const QString kUnknownDevice = QStringLiteral("unknown-device");

QJsonObject data(const QJsonValue &value)
{
    return QJsonObject{{QStringLiteral("data"), value}};
}

// Scales by 1024 and shows one decimal from KB upwards, while plain bytes stay whole: 500 gives
// "500 B" and 1536 gives "1.5 KB".
QString formatBytes(qint64 bytes)
{
    static const char *const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // The unit < 4 bound keeps the index inside the five-entry table, so larger amounts stay in
    // TB: 5120 TB is not scaled further.
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    return unit == 0 ? QStringLiteral("%1 B").arg(bytes)
                     : QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(kUnits[unit]));
}

} // namespace

// Adds up the rows of both tables per server: 3 account peers and 2 free sessions on one server
// give 5. A server without rows has no entry, and callers read it with value(), which then yields
// 0. The seed's own currentPeers is not included; callers add it.
QHash<qint64, int> Backend::liveCounts()
{
    QHash<qint64, int> counts;
    for (const char *table : {"peers", "free_sessions"}) {
        // A table name cannot be bound as an SQL parameter, so it is spliced into the text. It
        // comes only from the two literals above, never from a request.
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT server_id, COUNT(*) FROM %1 GROUP BY server_id")
                                    .arg(QLatin1String(table)));
        while (q.next())
            counts[q.value(0).toLongLong()] += q.value(1).toInt();
    }
    return counts;
}

QJsonObject Backend::serverJson(const SeedServer &s, const QHash<qint64, int> &live) const
{
    // Every configuration names the one --endpoint, so the catalogue names its
    // address too: clients probe a server's latency at its public address.
    const std::optional<QString> publicIp = m_endpointAddress ? m_endpointAddress : s.publicIp;
    return QJsonObject{
        {QStringLiteral("id"), s.id},
        {QStringLiteral("name"), s.name},
        {QStringLiteral("hostname"), s.hostname},
        {QStringLiteral("public_ip"), publicIp ? QJsonValue(*publicIp) : QJsonValue()},
        {QStringLiteral("city"), s.city},
        {QStringLiteral("country_code"), s.countryCode},
        {QStringLiteral("region_code"), s.regionCode ? QJsonValue(*s.regionCode) : QJsonValue()},
        {QStringLiteral("status"), s.status},
        {QStringLiteral("current_peers"), s.currentPeers + live.value(s.id)},
        {QStringLiteral("max_peers"), s.maxPeers},
        {QStringLiteral("is_premium_only"), s.premiumOnly},
    };
}

QJsonObject Backend::serverSummary(const SeedServer &s)
{
    return QJsonObject{{QStringLiteral("id"), s.id},
                       {QStringLiteral("name"), s.name},
                       {QStringLiteral("city"), s.city},
                       {QStringLiteral("country_code"), s.countryCode}};
}

// The order of the checks decides which error the client sees: a premium-only server under
// maintenance answers 403 to a free caller, not 503. The peer count is read afresh on each call,
// so rows the caller has already deleted in its transaction no longer take up a place.
const SeedServer &Backend::connectableServer(qint64 serverId, bool premium)
{
    const SeedServer *server = m_seed.server(serverId);
    if (!server)
        throw ApiError(404, QStringLiteral("Server not found"));
    if (server->premiumOnly && !premium)
        throw ApiError(403, QStringLiteral("This location is available on Premium only"));
    if (!server->isActive())
        throw ApiError(503, QStringLiteral("This server is under maintenance. Please choose another location."));
    // The new peer needs a place of its own, so a count equal to maxPeers already means full: with
    // maxPeers 50, the 50th peer is let in and the 51st refused.
    if (server->currentPeers + liveCounts().value(server->id) >= server->maxPeers)
        throw ApiError(503, QStringLiteral("This server is full right now. Please choose another location."));
    return *server;
}

// Returns the lowest pool address that neither table holds, so addresses of ended sessions and
// deleted peers are used again. Nothing is reserved here: the address counts as taken only once
// the caller has inserted its row, which is why both callers do so in the same transaction.
QString Backend::allocateAddress()
{
    // Addresses are compared as numbers, the form the pool's range is walked in, while the tables
    // hold them as text.
    QSet<quint32> used;
    for (const char *table : {"peers", "free_sessions"}) {
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT address FROM %1").arg(QLatin1String(table)));
        while (q.next())
            used.insert(QHostAddress(q.value(0).toString()).toIPv4Address());
    }
    for (quint32 a = m_pool.firstClient(); a <= m_pool.lastClient(); ++a)
        if (!used.contains(a))
            return Ipv4Pool::format(a);
    throw ApiError(503, QStringLiteral("No tunnel addresses are left. Please try again later."));
}

// Builds the text a WireGuard client imports. The client's address is a /32, a single host, since
// each peer owns exactly one address from the pool.
QString Backend::wireGuardConfig(const QString &privateKey, const QString &address, const SeedServer &server) const
{
    // A configured endpoint replaces the server's own for every configuration; otherwise it is put
    // together from the server's hostname and the seed's port.
    const QString endpoint = m_settings.endpoint.isEmpty()
        ? QStringLiteral("%1:%2").arg(server.hostname).arg(m_seed.settings.wireguardPort)
        : m_settings.endpoint;
    // All values go into one arg() call, which fills the placeholders in a single pass. With
    // chained calls, a value that contained something like %2 would itself be expanded.
    QString config = QStringLiteral("[Interface]\n"
                                    "PrivateKey = %1\n"
                                    "Address = %2/32\n"
                                    "DNS = %3\n"
                                    "\n"
                                    "[Peer]\n"
                                    "PublicKey = %4\n"
                                    "AllowedIPs = %5\n"
                                    "Endpoint = %6\n")
                         .arg(privateKey, address, m_seed.settings.dns, m_serverPublicKey,
                              m_seed.settings.allowedIps, endpoint);
    // A keepalive of zero or less leaves the line out, which WireGuard treats as keepalive off.
    if (m_seed.settings.persistentKeepalive > 0)
        config += QStringLiteral("PersistentKeepalive = %1\n").arg(m_seed.settings.persistentKeepalive);
    return config;
}

void Backend::removeFromInterface(const QString &publicKey)
{
    // Callers need no check of their own: without an interface there is only the database record
    // to remove.
    if (!m_interface)
        return;
    try {
        m_interface->removePeer(publicKey);
    } catch (const std::exception &e) {
        // The record goes anyway; a stale peer on the interface is harmless
        // and is not re-registered at the next start.
        qCWarning(lcBackend).noquote() << "Backend: peer removal failed:" << e.what();
    }
}

// --- Catalogue --------------------------------------------------------------

ApiResponse Backend::servers(const ApiRequest &r)
{
    // Called only for its check that the caller is signed in; the list is the same for every
    // account, premium-only servers included.
    requireCaller(r);
    const auto live = liveCounts();
    QJsonArray list;
    for (const SeedServer &s : m_seed.servers)
        list.append(serverJson(s, live));
    return {200, data(list)};
}

// Needs no sign-in and filters on the premium flag alone. Full or inactive servers stay in the
// list, and clients can tell them by the status and peer counts.
ApiResponse Backend::freeServers(const ApiRequest &)
{
    const auto live = liveCounts();
    QJsonArray list;
    for (const SeedServer &s : m_seed.servers)
        if (!s.premiumOnly)
            list.append(serverJson(s, live));
    return {200, data(list)};
}

// Picks the server with the lowest share of used places among those the caller may join. Signing
// in is optional and matters only for premium: an anonymous caller is treated as free. If nothing
// fits, the answer is still 200, with null as its data.
ApiResponse Backend::recommendedServer(const ApiRequest &r)
{
    const auto caller = optionalCaller(r);
    const bool premium = caller && isPremium(userById(caller->userId));
    const auto live = liveCounts();
    const SeedServer *best = nullptr;
    // A start value above any real load: a server that passes the filter below has fewer peers
    // than maxPeers, so its load is under 1 and the first candidate always replaces it.
    double bestLoad = 2.0;
    for (const SeedServer &s : m_seed.servers) {
        const int peers = s.currentPeers + live.value(s.id);
        // Besides full servers, the peers >= maxPeers test drops a server with a capacity of 0
        // before the division below.
        if (!s.isActive() || peers >= s.maxPeers || (s.premiumOnly && !premium))
            continue;
        const double load = static_cast<double>(peers) / s.maxPeers;
        // The strict comparison leaves ties with the earlier server in the seed: 30 of 100 and 60
        // of 200 are both 0.3, so the first one stays.
        if (load < bestLoad) {
            best = &s;
            bestLoad = load;
        }
    }
    return {200, data(best ? QJsonValue(serverJson(*best, live)) : QJsonValue())};
}

// Chooses by load as recommendedServer does, but premium-only servers are left out even for a
// premium caller, and finding none is a 503 instead of null. The caller's account affects only the
// entitlement in the answer, never the choice.
ApiResponse Backend::freeServer(const ApiRequest &r)
{
    const auto caller = optionalCaller(r);
    const auto live = liveCounts();
    const SeedServer *best = nullptr;
    double bestLoad = 2.0;
    for (const SeedServer &s : m_seed.servers) {
        const int peers = s.currentPeers + live.value(s.id);
        if (s.premiumOnly || !s.isActive() || peers >= s.maxPeers)
            continue;
        const double load = static_cast<double>(peers) / s.maxPeers;
        if (load < bestLoad) {
            best = &s;
            bestLoad = load;
        }
    }
    if (!best)
        throw ApiError(503, QStringLiteral("No free server is available right now"));
    const std::optional<User> user = caller ? std::optional<User>(userById(caller->userId)) : std::nullopt;
    return {200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("server"), serverJson(*best, live)},
                             {QStringLiteral("entitlement"), entitlementJson(user)}}};
}

// --- Account peers ----------------------------------------------------------

QJsonArray Backend::peerList(qint64 userId, qint64 onlyPeerId)
{
    // One snapshot of the interface serves the whole list. Without an interface the hash is empty,
    // so every peer shows null for its traffic.
    const auto stats = m_interface ? m_interface->stats() : QHash<QString, WireGuardInterface::PeerStats>();
    // An onlyPeerId of 0 turns the id filter off and lists all of the user's peers; 7 returns peer
    // 7 alone, and only if it belongs to this user. The value is bound twice because each
    // placeholder takes its own.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, device_name, device_type, protocol, server_id, public_key, "
                                           "address, created_at, last_connected_at FROM peers WHERE user_id = ? "
                                           "AND (? = 0 OR id = ?) ORDER BY id"),
                            {userId, onlyPeerId, onlyPeerId});
    QJsonArray list;
    while (q.next()) {
        const SeedServer *server = m_seed.server(q.value(4).toLongLong());
        const QString publicKey = q.value(5).toString();
        QJsonValue transferred;
        // Starts from the stored time, which peerConfig writes when a configuration is fetched; it
        // stays null until then.
        QJsonValue lastConnected = q.value(8).isNull() ? QJsonValue() : QJsonValue(isoTime(q.value(8).toLongLong()));
        if (stats.contains(publicKey)) {
            const auto &s = stats[publicKey];
            transferred = formatBytes(s.rxBytes + s.txBytes);
            // A zero handshake time means there is none to show, so the stored time is kept. The
            // interface reports seconds and isoTime takes milliseconds, hence the factor:
            // 1700000000 becomes 1700000000000.
            if (s.latestHandshake > 0)
                lastConnected = isoTime(s.latestHandshake * 1000);
        }
        list.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("device_name"), q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toString())},
            {QStringLiteral("device_type"), q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toString())},
            {QStringLiteral("protocol"), q.value(3).toString()},
            // A peer on a server that left service cannot carry traffic.
            {QStringLiteral("is_active"), server && server->isActive()},
            {QStringLiteral("total_data_transferred"), transferred},
            {QStringLiteral("server"), server ? QJsonValue(serverSummary(*server)) : QJsonValue()},
            {QStringLiteral("public_key"), publicKey},
            {QStringLiteral("address"), q.value(6).toString()},
            {QStringLiteral("last_connected_at"), lastConnected},
            {QStringLiteral("created_at"), isoTime(q.value(7).toLongLong())},
        });
    }
    return list;
}

ApiResponse Backend::listPeers(const ApiRequest &r)
{
    return {200, data(peerList(requireCaller(r).userId))};
}

// Adds a peer for the caller's device on one server. The server check, device limit, address
// choice and insert share one transaction, and registering on the interface comes last before the
// commit, so any error on the way throws before the new row is committed.
ApiResponse Backend::createPeer(const ApiRequest &r)
{
    const Caller caller = requireCaller(r);
    const QJsonObject body = input::parseObject(r.body);
    const qint64 serverId = input::requiredInt(body, QStringLiteral("server_id"));
    const auto deviceName = input::optionalString(body, QStringLiteral("device_name"));
    const auto deviceType = input::optionalString(body, QStringLiteral("device_type"));
    const QString protocol = input::optionalString(body, QStringLiteral("protocol")).value_or(QStringLiteral("wireguard"));
    if (protocol != QLatin1String("wireguard"))
        throw ApiError(400, QStringLiteral("Only the \"wireguard\" protocol is supported"));

    const User user = userById(caller.userId);
    Transaction tx(m_db);
    const SeedServer &server = connectableServer(serverId, isPremium(user));

    // The limit counts devices, not peers: one device may hold a peer per server.
    const bool deviceHasPeers =
        m_db.scalar(QStringLiteral("SELECT 1 FROM peers WHERE device_id = ?"), {caller.deviceId}).has_value();
    // A device that already holds a peer skips the limit, since another one does not add a device.
    // With maxDevices 2 and peers on devices A and B, A may still add a peer on a further server,
    // while a third device C is refused.
    if (!deviceHasPeers) {
        // COUNT yields a row even when nothing matches, so the result can be dereferenced without
        // a check.
        const qint64 devicesWithPeers =
            m_db.scalar(QStringLiteral("SELECT COUNT(DISTINCT device_id) FROM peers WHERE user_id = ?"), {user.id})
                ->toLongLong();
        if (devicesWithPeers >= user.maxDevices)
            throw ApiError(403, QStringLiteral("Device limit reached: your plan allows %1 device%2. "
                                               "Remove a device to continue.")
                                    .arg(user.maxDevices)
                                    .arg(user.maxDevices == 1 ? QString() : QStringLiteral("s")));
    }

    const QString address = allocateAddress();
    const crypto::WireGuardKeyPair keys = crypto::generateWireGuardKeyPair();
    const qint64 now = m_clock.nowMs();
    QSqlQuery insert = m_db.exec(
        QStringLiteral("INSERT INTO peers (user_id, device_id, server_id, device_name, device_type, protocol, "
                       "private_key, public_key, address, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {user.id, caller.deviceId, server.id, deviceName ? QVariant(*deviceName) : QVariant(),
         deviceType ? QVariant(*deviceType) : QVariant(), protocol, keys.privateKey, keys.publicKey, address, now});
    const qint64 peerId = insert.lastInsertId().toLongLong();
    // The device list shows what the device calls itself.
    if (deviceName || deviceType)
        m_db.exec(QStringLiteral("UPDATE devices SET device_name = COALESCE(?, device_name), "
                                 "device_type = COALESCE(?, device_type) WHERE id = ?"),
                  {deviceName ? QVariant(*deviceName) : QVariant(), deviceType ? QVariant(*deviceType) : QVariant(),
                   caller.deviceId});
    // If registration fails, the throw skips the commit, so no peer is recorded that the interface
    // doesn't know. The cause goes to the log and the client gets a general message.
    if (m_interface) {
        try {
            m_interface->addPeer(keys.publicKey, address);
        } catch (const std::exception &e) {
            qCWarning(lcBackend).noquote() << "Backend: peer registration failed:" << e.what();
            throw ApiError(500, QStringLiteral("Could not set up the connection. Please try again."));
        }
    }
    tx.commit();

    // The new row is read back through peerList so that the answer has the same fields as an entry
    // of the peer list. Element 0 exists because this user's row was just inserted under that id.
    return {201, data(peerList(user.id, peerId).at(0))};
}

ApiResponse Backend::peerConfig(const ApiRequest &r)
{
    const Caller caller = requireCaller(r);
    const qint64 peerId = r.ids.at(0);
    // Matching on user_id as well makes another account's peer answer the same 404 as one that
    // doesn't exist.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT private_key, address, server_id FROM peers WHERE id = ? AND user_id = ?"),
                            {peerId, caller.userId});
    if (!q.next())
        throw ApiError(404, QStringLiteral("Peer not found"));
    const SeedServer *server = m_seed.server(q.value(2).toLongLong());
    // Peers are kept in the database but servers come from the seed, so a peer can outlast its
    // server. A server that is merely inactive still gets its configuration.
    if (!server)
        throw ApiError(404, QStringLiteral("This peer's server no longer exists"));
    // Fetching the configuration counts as a connection; peerList shows this time until the
    // interface reports a handshake for the peer.
    m_db.exec(QStringLiteral("UPDATE peers SET last_connected_at = ? WHERE id = ?"), {m_clock.nowMs(), peerId});
    return {200, data(QJsonObject{{QStringLiteral("config"), wireGuardConfig(q.value(0).toString(), q.value(1).toString(), *server)},
                                  {QStringLiteral("peer_id"), peerId},
                                  {QStringLiteral("server_id"), server->id}})};
}

ApiResponse Backend::deletePeer(const ApiRequest &r)
{
    const Caller caller = requireCaller(r);
    const qint64 peerId = r.ids.at(0);
    const auto publicKey = m_db.scalar(QStringLiteral("SELECT public_key FROM peers WHERE id = ? AND user_id = ?"),
                                       {peerId, caller.userId});
    if (!publicKey)
        throw ApiError(404, QStringLiteral("Peer not found"));
    // The interface knows the peer by its public key, so the key had to be read before the row
    // goes. The DELETE can match on the id alone because the query above has already tied it to
    // the caller.
    removeFromInterface(publicKey->toString());
    m_db.exec(QStringLiteral("DELETE FROM peers WHERE id = ?"), {peerId});
    return {200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Peer deleted")}}};
}

// --- Free sessions ----------------------------------------------------------

ApiResponse Backend::freeConnect(const ApiRequest &r)
{
    // Signing in is optional here: an account only changes the length of the session, through its
    // own cap.
    const auto caller = optionalCaller(r);
    const QJsonObject body = input::parseObject(r.body);
    // Trimmed before it is checked and stored, so the same id with stray spaces around it still
    // finds the device's earlier session.
    const QString deviceId = input::requiredString(body, QStringLiteral("device_id")).trimmed();
    const qint64 serverId = input::requiredInt(body, QStringLiteral("server_id"));
    (void)input::optionalString(body, QStringLiteral("device_name"));
    (void)input::optionalString(body, QStringLiteral("device_type"));
    if (deviceId.isEmpty() || deviceId.size() > kMaxDeviceIdLength)
        throw ApiError(400, QStringLiteral("\"device_id\" must be a non-empty text"));

    const std::optional<User> user = caller ? std::optional<User>(userById(caller->userId)) : std::nullopt;
    Transaction tx(m_db);
    // One live free session per device: a new one replaces the old.
    if (deviceId != kUnknownDevice) {
        // The old keys must be collected and taken off the interface before the DELETE, after
        // which nothing would link them to this device.
        QSqlQuery old = m_db.exec(QStringLiteral("SELECT public_key FROM free_sessions WHERE device_id = ?"), {deviceId});
        while (old.next())
            removeFromInterface(old.value(0).toString());
        m_db.exec(QStringLiteral("DELETE FROM free_sessions WHERE device_id = ?"), {deviceId});
    }
    // Premium is passed as false even for a premium account, so free sessions never reach
    // premium-only servers. Running after the DELETE matters: on a server full at 50 of 50, a
    // device whose own session is one of the 50 can reconnect, because the count is now 49.
    const SeedServer &server = connectableServer(serverId, false);
    const int cap = user && user->sessionCapMinutes && *user->sessionCapMinutes >= 1
        ? *user->sessionCapMinutes
        : m_seed.settings.freeSessionCapMinutes;
    const QString address = allocateAddress();
    const crypto::WireGuardKeyPair keys = crypto::generateWireGuardKeyPair();
    // Only the token's hash is stored, so the client's copy is the only one; freeDisconnect hashes
    // what it receives to find the row.
    const QString token = crypto::randomToken(QStringLiteral("fst_"));
    const qint64 now = m_clock.nowMs();
    // The LL suffix makes the product 64-bit. A cap of 30 minutes adds 1,800,000 ms; the grace
    // period is not part of this time, since sweepFreeSessions applies it.
    const qint64 expiresAt = now + cap * 60'000LL;
    // The private key is handed out once and never stored.
    m_db.exec(QStringLiteral("INSERT INTO free_sessions (token_hash, device_id, server_id, public_key, address, "
                             "cap_minutes, started_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              {crypto::sha256Hex(token.toUtf8()), deviceId, server.id, keys.publicKey, address, cap, now, expiresAt});
    // As in createPeer, a failure here throws before the commit, so the client gets no
    // configuration and the session row is not committed.
    if (m_interface) {
        try {
            m_interface->addPeer(keys.publicKey, address);
        } catch (const std::exception &e) {
            qCWarning(lcBackend).noquote() << "Backend: free session registration failed:" << e.what();
            throw ApiError(500, QStringLiteral("Could not set up the connection. Please try again."));
        }
    }
    tx.commit();
    return {201, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("data"),
                              QJsonObject{{QStringLiteral("config"), wireGuardConfig(keys.privateKey, address, server)},
                                          {QStringLiteral("session_token"), token},
                                          {QStringLiteral("session_cap_minutes"), cap},
                                          {QStringLiteral("expires_at"), isoTime(expiresAt)},
                                          {QStringLiteral("server_id"), server.id}}}}};
}

// The session token is all that is needed to end a session, so it works without an account. Ending
// one twice, or after the sweep has removed it, gives a 404.
ApiResponse Backend::freeDisconnect(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString token = input::requiredString(body, QStringLiteral("session_token"));
    const QString hash = crypto::sha256Hex(token.toUtf8());
    const auto publicKey = m_db.scalar(QStringLiteral("SELECT public_key FROM free_sessions WHERE token_hash = ?"), {hash});
    if (!publicKey)
        throw ApiError(404, QStringLiteral("Session not found or already ended"));
    removeFromInterface(publicKey->toString());
    m_db.exec(QStringLiteral("DELETE FROM free_sessions WHERE token_hash = ?"), {hash});
    return {200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("message"), QStringLiteral("Session ended")}}};
}

// Ends sessions whose cap and grace period have both passed. The grace is taken off the current
// time instead of being added to each row: a session expiring at 10:30:00 is removed by the first
// sweep at or after 10:31:00.
void Backend::sweepFreeSessions()
{
    const qint64 cutoff = m_clock.nowMs() - kFreeSessionGraceMs;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT public_key FROM free_sessions WHERE expires_at <= ?"), {cutoff});
    int ended = 0;
    while (q.next()) {
        removeFromInterface(q.value(0).toString());
        ++ended;
    }
    // With nothing expired, both the DELETE and the log line are skipped.
    if (ended == 0)
        return;
    // Uses the same cutoff as the query above. Reading the clock again could delete a session that
    // expired in between while its key was still on the interface.
    m_db.exec(QStringLiteral("DELETE FROM free_sessions WHERE expires_at <= ?"), {cutoff});
    qCInfo(lcBackend) << "Backend: ended" << ended << "free session(s) past their cap";
}

} // namespace selu::devbackend
