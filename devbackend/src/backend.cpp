#include "backend.h"

#include "assistant.h"
#include "crypto.h"
#include "faults.h"
#include "json_input.h"
#include "options.h"
#include "web_pages.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QSqlQuery>

#include <stdexcept>

Q_LOGGING_CATEGORY(lcBackend, "selu.devbackend")

namespace selu::devbackend {
namespace {

constexpr int kSweepIntervalMs = 10'000;
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

std::optional<QString> optionalText(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> optionalNumber(const QVariant &v)
{
    if (v.isNull())
        return std::nullopt;
    return v.toLongLong();
}

QJsonValue jsonOrNull(const std::optional<QString> &v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

QString displayNameFor(const QString &email)
{
    QString local = email.section(QLatin1Char('@'), 0, 0);
    if (!local.isEmpty())
        local[0] = local[0].toUpper();
    return local;
}

} // namespace

Backend::Backend(Database &db, Seed seed, BackendSettings settings, Clock &clock, QObject *parent)
    : QObject(parent), m_db(db), m_seed(std::move(seed)), m_settings(std::move(settings)), m_clock(clock),
      m_pool(Ipv4Pool::parse(m_seed.settings.tunnelNetwork)), m_assistant(std::make_unique<Assistant>())
{
    if (!m_settings.wgInterface.isEmpty())
        m_interface.emplace(m_settings.wgInterface);
    QString endpointHost;
    int endpointPort = 0;
    if (!m_settings.endpoint.isEmpty() && splitHostPort(m_settings.endpoint, endpointHost, endpointPort, false)
        && !QHostAddress(endpointHost).isNull())
        m_endpointAddress = endpointHost;
    registerRoutes();
    m_sweepTimer.setInterval(kSweepIntervalMs);
    connect(&m_sweepTimer, &QTimer::timeout, this, [this] {
        try {
            sweepFreeSessions();
        } catch (const std::exception &e) {
            qCWarning(lcBackend) << "Backend: free-session sweep failed:" << e.what();
        }
    });
}

Backend::~Backend() = default;

void Backend::registerRoutes()
{
    const auto route = [this](const char *method, const char *pattern, ApiResponse (Backend::*handler)(const ApiRequest &)) {
        m_router.add(QString::fromLatin1(method), QString::fromLatin1(pattern),
                     [this, handler](const ApiRequest &r) { return (this->*handler)(r); });
    };
    route("POST", "/auth/register", &Backend::authRegister);
    route("POST", "/auth/login", &Backend::authLogin);
    route("POST", "/auth/verify-otp", &Backend::authVerifyOtp);
    route("POST", "/auth/resend-otp", &Backend::authResendOtp);
    route("POST", "/auth/recover", &Backend::authRecover);
    route("POST", "/auth/verify-recovery", &Backend::authVerifyRecovery);
    route("POST", "/activate", &Backend::activate);
    route("POST", "/token/devices", &Backend::tokenDevices);
    route("POST", "/token/devices/remove", &Backend::tokenDevicesRemove);
    route("GET", "/user", &Backend::currentUser);
    route("GET", "/account", &Backend::account);
    route("GET", "/servers", &Backend::servers);
    route("GET", "/servers/recommended", &Backend::recommendedServer);
    route("GET", "/free/servers", &Backend::freeServers);
    route("GET", "/free/server", &Backend::freeServer);
    route("GET", "/peers", &Backend::listPeers);
    route("POST", "/peers", &Backend::createPeer);
    route("GET", "/peers/{id}/wireguard-config", &Backend::peerConfig);
    route("DELETE", "/peers/{id}", &Backend::deletePeer);
    route("POST", "/free/connect", &Backend::freeConnect);
    route("POST", "/free/disconnect", &Backend::freeDisconnect);
    route("GET", "/favourites", &Backend::listFavourites);
    route("POST", "/favourites", &Backend::addFavourite);
    route("DELETE", "/favourites", &Backend::removeFavourite);
    route("POST", "/favourites/merge", &Backend::mergeFavourites);
    route("GET", "/plans", &Backend::plans);
    route("GET", "/ad-config", &Backend::adConfig);
    route("POST", "/chat", &Backend::chat);
}

void Backend::start()
{
    seedAccounts();
    settleServerKey();
    sweepFreeSessions();
    syncInterface();
    m_sweepTimer.start();
}

void Backend::seedAccounts()
{
    const qint64 now = m_clock.nowMs();
    Transaction tx(m_db);
    for (const SeedAccount &a : m_seed.accounts) {
        const bool exists = m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE access_token = ? OR email = ?"),
                                        {a.accessToken, a.email ? QVariant(*a.email) : QVariant()})
                                .has_value();
        if (exists)
            continue; // a restart keeps what the accounts became, devices removed included
        const QVariant expiry = a.planDays ? QVariant(now + *a.planDays * kDayMs) : QVariant();
        const QVariant name = a.name ? QVariant(*a.name) : (a.email ? QVariant(displayNameFor(*a.email)) : QVariant());
        QSqlQuery insert = m_db.exec(
            QStringLiteral("INSERT INTO users (email, phone, name, password_hash, plan, plan_expires_at, "
                           "max_devices, status, verified, access_token, session_cap_minutes, "
                           "unclaimed_premium, created_at, code_channel, verify_at_sign_up) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {a.email ? QVariant(*a.email) : QVariant(), a.phone ? QVariant(*a.phone) : QVariant(), name,
             a.password ? QVariant(crypto::hashPassword(*a.password)) : QVariant(), a.plan, expiry, a.maxDevices,
             a.status, a.verifyAtSignUp ? 0 : 1, a.accessToken,
             a.sessionCapMinutes ? QVariant(*a.sessionCapMinutes) : QVariant(), a.unclaimedPremium ? 1 : 0, now,
             a.codeChannel, a.verifyAtSignUp ? 1 : 0});
        const qint64 userId = insert.lastInsertId().toLongLong();
        for (const SeedDevice &d : a.devices)
            seedDevice(userId, d, now);
    }
    tx.commit();
}

void Backend::seedDevice(qint64 userId, const SeedDevice &d, qint64 now)
{
    constexpr qint64 kLongAgoMs = 30 * kDayMs;
    const qint64 seen = d.active ? now : now - kLongAgoMs;
    const qint64 deviceId = m_db.exec(QStringLiteral("INSERT INTO devices (user_id, device_name, device_type, "
                                                     "created_at, last_seen_at) VALUES (?, ?, ?, ?, ?)"),
                                      {userId, d.name ? QVariant(*d.name) : QVariant(),
                                       d.type ? QVariant(*d.type) : QVariant(), now - kLongAgoMs, seen})
                                .lastInsertId()
                                .toLongLong();
    if (!d.serverId)
        return;
    // A real peer, so the device lists show its server and removing the
    // device takes the peer with it, as for any other device.
    const crypto::WireGuardKeyPair keys = crypto::generateWireGuardKeyPair();
    m_db.exec(QStringLiteral("INSERT INTO peers (user_id, device_id, server_id, device_name, device_type, protocol, "
                             "private_key, public_key, address, created_at, last_connected_at) "
                             "VALUES (?, ?, ?, ?, ?, 'wireguard', ?, ?, ?, ?, ?)"),
              {userId, deviceId, *d.serverId, d.name ? QVariant(*d.name) : QVariant(),
               d.type ? QVariant(*d.type) : QVariant(), keys.privateKey, keys.publicKey, allocateAddress(),
               now - kLongAgoMs, seen});
}

void Backend::settleServerKey()
{
    if (m_interface) {
        // Clients must trust the key of the interface that really answers.
        m_serverPublicKey = m_interface->publicKey();
        return;
    }
    std::optional<QString> privateKey = m_seed.settings.serverPrivateKey;
    if (!privateKey)
        privateKey = m_db.meta(QStringLiteral("server_private_key"));
    if (!privateKey) {
        privateKey = crypto::generateWireGuardKeyPair().privateKey;
        m_db.setMeta(QStringLiteral("server_private_key"), *privateKey);
    }
    const auto pub = crypto::wireGuardPublicKey(*privateKey);
    if (!pub)
        throw std::runtime_error("the stored endpoint key is damaged");
    m_serverPublicKey = *pub;
}

void Backend::syncInterface()
{
    if (!m_interface)
        return;
    int count = 0;
    for (const char *table : {"peers", "free_sessions"}) {
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT public_key, address FROM %1").arg(QLatin1String(table)));
        while (q.next()) {
            m_interface->addPeer(q.value(0).toString(), q.value(1).toString());
            ++count;
        }
    }
    qCInfo(lcBackend).noquote() << "Backend: registered" << count << "stored peers on" << m_interface->name();
}

ApiResponse Backend::handle(ApiRequest request)
{
    QElapsedTimer timer;
    timer.start();
    const QString method = request.method;
    const QString fullPath = request.path;
    ApiResponse response;
    try {
        if (m_settings.testClock && request.path == QLatin1String("/_test/clock") && request.method == QLatin1String("POST")) {
            response = advanceClock(request);
        } else if (request.path == QLatin1String("/api") || request.path.startsWith(QLatin1String("/api/"))) {
            request.path = stripBasePath(request.path);
            response = m_router.dispatch(std::move(request));
        } else if (request.path == QLatin1String("/ads") || request.path.startsWith(QLatin1String("/ads/"))) {
            response = adServer(request);
        } else if (auto page = web::page(request, m_seed.plans)) {
            response = std::move(*page);
        } else {
            throw ApiError(404, QStringLiteral("Not found"));
        }
    } catch (const ApiError &e) {
        response.status = e.status;
        response.body = e.extra;
        response.body.insert(QStringLiteral("success"), false);
        response.body.insert(QStringLiteral("message"), e.message);
    } catch (const std::exception &e) {
        qCWarning(lcBackend).noquote() << "Backend: request failed:" << method << fullPath << e.what();
        response.status = 500;
        response.body = QJsonObject{{QStringLiteral("success"), false},
                                    {QStringLiteral("message"), QStringLiteral("Internal server error")}};
    }
    // Path and status only: bodies, queries and headers may carry secrets.
    qCInfo(lcBackend).noquote() << method << fullPath << response.status << QStringLiteral("(%1 ms)").arg(timer.elapsed());
    return response;
}

QStringList Backend::demoSummary()
{
    QStringList lines;
    for (const SeedAccount &a : m_seed.accounts) {
        const auto user = loadUser(QStringLiteral("access_token = ?"), {a.accessToken});
        if (!user)
            continue;
        QString plan = user->plan;
        if (user->planExpiresAt)
            plan += (*user->planExpiresAt < m_clock.nowMs() ? QStringLiteral(" (expired ") : QStringLiteral(" (until "))
                + QDateTime::fromMSecsSinceEpoch(*user->planExpiresAt, Qt::UTC).date().toString(Qt::ISODate)
                + QLatin1Char(')');
        lines << QStringLiteral("%1  %2  %3, %4 device(s)%5%6")
                     .arg(user->email.value_or(QStringLiteral("(token only)")).leftJustified(22), user->accessToken,
                          plan)
                     .arg(user->maxDevices)
                     .arg((user->status == QLatin1String("active") ? QString() : QStringLiteral(", ") + user->status)
                              + (user->verified ? QString() : QStringLiteral(", awaiting sign-up")),
                          a.note.isEmpty() ? QString() : QStringLiteral("  - ") + a.note);
    }
    return lines;
}

QString Backend::isoTime(qint64 ms) const
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// --- Authentication -------------------------------------------------------

std::optional<Backend::Caller> Backend::optionalCaller(const ApiRequest &request)
{
    const QString header = request.authorization.trimmed();
    if (!header.startsWith(QLatin1String("Bearer "), Qt::CaseInsensitive))
        return std::nullopt;
    const QString token = header.mid(7).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT s.user_id, s.device_id, u.status FROM sessions s "
                                           "JOIN users u ON u.id = s.user_id WHERE s.token_hash = ?"),
                            {crypto::sha256Hex(token.toUtf8())});
    if (!q.next())
        return std::nullopt;
    if (q.value(2).toString() != QLatin1String("active"))
        return std::nullopt;
    Caller caller{q.value(0).toLongLong(), q.value(1).toLongLong()};
    m_db.exec(QStringLiteral("UPDATE devices SET last_seen_at = ? WHERE id = ?"), {m_clock.nowMs(), caller.deviceId});
    return caller;
}

Backend::Caller Backend::requireCaller(const ApiRequest &request)
{
    if (auto caller = optionalCaller(request))
        return *caller;
    if (request.authorization.trimmed().isEmpty())
        throw ApiError(401, QStringLiteral("Please sign in to continue"));
    throw ApiError(401, QStringLiteral("Your session is invalid or has expired. Please sign in again."));
}

std::optional<Backend::User> Backend::loadUser(const QString &where, const QVariantList &values)
{
    // `where` is always one of our own fixed conditions; the values are bound.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, email, phone, name, password_hash, plan, plan_expires_at, "
                                           "max_devices, status, verified, access_token, session_cap_minutes, "
                                           "unclaimed_premium, created_at, code_channel, verify_at_sign_up "
                                           "FROM users WHERE ")
                                + where,
                            values);
    if (!q.next())
        return std::nullopt;
    User u;
    u.id = q.value(0).toLongLong();
    u.email = optionalText(q.value(1));
    u.phone = optionalText(q.value(2));
    u.name = optionalText(q.value(3));
    u.passwordHash = q.value(4).toString();
    u.plan = q.value(5).toString();
    u.planExpiresAt = optionalNumber(q.value(6));
    u.maxDevices = q.value(7).toInt();
    u.status = q.value(8).toString();
    u.verified = q.value(9).toBool();
    u.accessToken = q.value(10).toString();
    if (!q.value(11).isNull())
        u.sessionCapMinutes = q.value(11).toInt();
    u.unclaimedPremium = q.value(12).toBool();
    u.createdAt = q.value(13).toLongLong();
    u.codeChannel = q.value(14).toString();
    u.verifyAtSignUp = q.value(15).toBool();
    return u;
}

Backend::User Backend::userById(qint64 id)
{
    auto user = loadUser(QStringLiteral("id = ?"), {id});
    if (!user)
        throw ApiError(401, QStringLiteral("Your session is invalid or has expired. Please sign in again."));
    return *user;
}

QString Backend::openSession(qint64 userId, qint64 deviceId)
{
    const QString token = crypto::randomToken(QStringLiteral("sbt_"));
    m_db.exec(QStringLiteral("INSERT INTO sessions (token_hash, user_id, device_id, created_at) VALUES (?, ?, ?, ?)"),
              {crypto::sha256Hex(token.toUtf8()), userId, deviceId, m_clock.nowMs()});
    return token;
}

qint64 Backend::registerDevice(qint64 userId, const std::optional<QString> &name, const std::optional<QString> &type)
{
    const qint64 now = m_clock.nowMs();
    QSqlQuery q = m_db.exec(QStringLiteral("INSERT INTO devices (user_id, device_name, device_type, created_at, "
                                           "last_seen_at) VALUES (?, ?, ?, ?, ?)"),
                            {userId, name ? QVariant(*name) : QVariant(), type ? QVariant(*type) : QVariant(), now, now});
    return q.lastInsertId().toLongLong();
}

bool Backend::isPremium(const User &user) const
{
    return user.plan.compare(QLatin1String("premium"), Qt::CaseInsensitive) == 0
        && !(user.planExpiresAt && *user.planExpiresAt < m_clock.nowMs());
}

void Backend::ensureActive(const User &user, const QString &message)
{
    if (user.status != QLatin1String("active"))
        throw ApiError(403, message);
}

QJsonObject Backend::userJson(const User &u) const
{
    const bool expired = u.planExpiresAt && *u.planExpiresAt < m_clock.nowMs();
    return QJsonObject{
        {QStringLiteral("id"), u.id},
        {QStringLiteral("email"), jsonOrNull(u.email)},
        {QStringLiteral("phone"), jsonOrNull(u.phone)},
        {QStringLiteral("name"), jsonOrNull(u.name)},
        {QStringLiteral("plan"), u.plan},
        {QStringLiteral("max_devices"), u.maxDevices},
        {QStringLiteral("plan_expires_at"),
         u.planExpiresAt ? QJsonValue(isoTime(*u.planExpiresAt)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("is_plan_expired"), expired},
        {QStringLiteral("status"), u.status},
        {QStringLiteral("created_at"), isoTime(u.createdAt)},
    };
}

QJsonObject Backend::namedUserJson(const User &u) const
{
    QJsonObject json = userJson(u);
    QString name = u.name.value_or(QString()).trimmed();
    if (name.isEmpty() && u.email)
        name = u.email->section(QLatin1Char('@'), 0, 0);
    if (name.isEmpty())
        name = QStringLiteral("Selu VPN user");
    json.insert(QStringLiteral("name"), name);
    return json;
}

QJsonObject Backend::entitlementJson(const std::optional<User> &user) const
{
    const bool premium = user && isPremium(*user);
    const bool expired = user && user->planExpiresAt && *user->planExpiresAt < m_clock.nowMs();
    QJsonValue cap(QJsonValue::Null);
    if (!premium)
        cap = user && user->sessionCapMinutes && *user->sessionCapMinutes >= 1 ? *user->sessionCapMinutes
                                                                              : m_seed.settings.freeSessionCapMinutes;
    return QJsonObject{
        {QStringLiteral("plan"), user ? user->plan : QStringLiteral("free")},
        {QStringLiteral("is_ad_free"), premium},
        {QStringLiteral("session_cap_minutes"), cap},
        {QStringLiteral("expires_at"),
         user && user->planExpiresAt ? QJsonValue(isoTime(*user->planExpiresAt)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("is_expired"), expired},
        {QStringLiteral("max_devices"), user ? QJsonValue(user->maxDevices) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("features"),
         QJsonObject{{QStringLiteral("unlimited_session"), premium},
                     {QStringLiteral("split_tunnel"), premium},
                     {QStringLiteral("dns_adblock"), premium}}},
    };
}

ApiResponse Backend::advanceClock(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const qint64 seconds = input::requiredInt(body, QStringLiteral("advance_seconds"));
    if (seconds < 0)
        throw ApiError(400, QStringLiteral("\"advance_seconds\" must not be negative"));
    m_clock.advance(seconds * 1000);
    sweepFreeSessions();
    return {200, QJsonObject{{QStringLiteral("success"), true}, {QStringLiteral("now"), isoTime(m_clock.nowMs())}}};
}

} // namespace selu::devbackend
