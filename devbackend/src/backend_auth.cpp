// Accounts, codes, sign-in, access tokens and their devices.
#include "backend.h"

#include "crypto.h"
#include "json_input.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>

namespace selu::devbackend {
namespace {

constexpr int kMinPasswordLength = 6;
constexpr int kMaxPasswordLength = 200;
constexpr qint64 kActiveWindowMs = 24LL * 3600 * 1000;

const QString kRegistration = QStringLiteral("registration");
const QString kRecovery = QStringLiteral("recovery");
const QString kBadCode = QStringLiteral("Invalid or expired verification code");
const QString kBadToken = QStringLiteral("Invalid or expired token");
const QString kNoAccount = QStringLiteral("No account found with these details");
const QString kEmail = QStringLiteral("email");
const QString kWhatsApp = QStringLiteral("whatsapp");

QString codeHash(qint64 userId, const QString &purpose, const QString &code)
{
    return crypto::sha256Hex(QStringLiteral("%1:%2:%3").arg(userId).arg(purpose, code).toUtf8());
}

QJsonObject ok(QJsonObject body = {})
{
    body.insert(QStringLiteral("success"), true);
    return body;
}

// Blank optional texts count as absent: the recovery screen sends what it has.
std::optional<QString> nonBlank(const QJsonObject &body, const QString &key)
{
    auto v = input::optionalString(body, key);
    if (v && v->trimmed().isEmpty())
        return std::nullopt;
    return v;
}

} // namespace

// --- Codes ------------------------------------------------------------------

Backend::CodeRoute Backend::codeRoute(const User &user, bool byPhone)
{
    if (byPhone || (user.codeChannel == kWhatsApp && user.phone))
        return {kWhatsApp, user.phone.value_or(QString())};
    return {kEmail, user.email.value_or(QString())};
}

void Backend::sendCode(const User &user, const QString &purpose, const CodeRoute &route)
{
    const QString &channel = route.channel;
    const QString &destination = route.destination;
    const qint64 now = m_clock.nowMs();
    const auto sentAt = m_db.scalar(QStringLiteral("SELECT sent_at FROM codes WHERE user_id = ? AND purpose = ?"),
                                    {user.id, purpose});
    if (sentAt) {
        const int waitSeconds = purpose == kRecovery ? m_seed.settings.codeResendSecondsRecovery
                                                     : m_seed.settings.codeResendSecondsRegistration;
        const qint64 waitMs = sentAt->toLongLong() + waitSeconds * 1000LL - now;
        if (waitMs > 0) {
            const qint64 seconds = (waitMs + 999) / 1000;
            throw ApiError(429, QStringLiteral("Please wait %1 seconds before requesting another code").arg(seconds),
                           QJsonObject{{QStringLiteral("retry_after"), seconds}});
        }
    }
    const QString code = crypto::randomCode();
    m_db.exec(QStringLiteral("INSERT INTO codes (user_id, purpose, code_hash, sent_at, expires_at, attempts) "
                             "VALUES (?, ?, ?, ?, ?, 0) ON CONFLICT(user_id, purpose) DO UPDATE SET "
                             "code_hash = excluded.code_hash, sent_at = excluded.sent_at, "
                             "expires_at = excluded.expires_at, attempts = 0"),
              {user.id, purpose, codeHash(user.id, purpose, code), now,
               now + m_seed.settings.codeTtlMinutes * 60'000LL});

    // Nothing is really sent: the code goes to the log and the outbox file.
    const QString text = QStringLiteral("Your Selu VPN %1 code is %2. It expires in %3 minutes.")
                             .arg(purpose, code)
                             .arg(m_seed.settings.codeTtlMinutes);
    qCInfo(lcBackend).noquote() << QStringLiteral("Backend: %1 code for %2 via %3: %4").arg(purpose, destination, channel, code);
    if (!m_settings.outboxPath.isEmpty()) {
        QFile outbox(m_settings.outboxPath);
        const QJsonObject line{{QStringLiteral("time"), isoTime(now)},  {QStringLiteral("channel"), channel},
                               {QStringLiteral("to"), destination},      {QStringLiteral("purpose"), purpose},
                               {QStringLiteral("code"), code},           {QStringLiteral("text"), text}};
        if (!outbox.open(QIODevice::WriteOnly | QIODevice::Append)
            || outbox.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n') < 0) {
            qCWarning(lcBackend).noquote() << "Backend: outbox write failed:" << outbox.errorString();
        }
    }
}

void Backend::checkCode(const User &user, const QString &purpose, const QString &code)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT code_hash, expires_at, attempts FROM codes "
                                           "WHERE user_id = ? AND purpose = ?"),
                            {user.id, purpose});
    if (!q.next() || q.value(1).toLongLong() <= m_clock.nowMs())
        throw ApiError(400, kBadCode);
    if (q.value(2).toInt() >= m_seed.settings.codeMaxAttempts) {
        // Four digits are guessable: after a few misses the code is spent.
        m_db.exec(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"), {user.id, purpose});
        throw ApiError(400, QStringLiteral("Too many attempts. Please request a new code."));
    }
    if (!crypto::equalSecrets(q.value(0).toString().toLatin1(), codeHash(user.id, purpose, code).toLatin1())) {
        m_db.exec(QStringLiteral("UPDATE codes SET attempts = attempts + 1 WHERE user_id = ? AND purpose = ?"),
                  {user.id, purpose});
        throw ApiError(400, kBadCode);
    }
    m_db.exec(QStringLiteral("DELETE FROM codes WHERE user_id = ? AND purpose = ?"), {user.id, purpose});
}

std::optional<Backend::User> Backend::userByEmailOrPhone(const QJsonObject &body)
{
    const auto email = nonBlank(body, QStringLiteral("email"));
    const auto phone = nonBlank(body, QStringLiteral("phone"));
    if (email)
        return loadUser(QStringLiteral("email = ?"), {input::normaliseEmail(*email)});
    if (phone)
        return loadUser(QStringLiteral("phone = ?"), {input::normalisePhone(*phone)});
    throw ApiError(400, QStringLiteral("Please enter your email or phone number"));
}

// --- Sign-up ----------------------------------------------------------------

ApiResponse Backend::authRegister(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString email = input::normaliseEmail(input::requiredString(body, QStringLiteral("email")));
    const QString password = input::requiredString(body, QStringLiteral("password"));
    const auto name = nonBlank(body, QStringLiteral("name"));
    if (password.size() < kMinPasswordLength)
        throw ApiError(400, QStringLiteral("Password must be at least %1 characters").arg(kMinPasswordLength));
    if (password.size() > kMaxPasswordLength)
        throw ApiError(400, QStringLiteral("Password is too long"));

    Transaction tx(m_db);
    auto user = loadUser(QStringLiteral("email = ?"), {email});
    if (user && user->verified)
        throw ApiError(409, QStringLiteral("An account with this email already exists. Please sign in."));
    if (user && user->verifyAtSignUp) {
        ApiResponse answer = signUpVerifiedAtOnce(*user, password);
        tx.commit();
        return answer;
    }
    const QString displayName = name ? name->trimmed() : email.section(QLatin1Char('@'), 0, 0);
    if (user) {
        // A sign-up that was never confirmed may start over with a new password.
        m_db.exec(QStringLiteral("UPDATE users SET password_hash = ?, name = ? WHERE id = ?"),
                  {crypto::hashPassword(password), displayName, user->id});
    } else {
        QString token;
        do {
            token = crypto::randomAccessToken();
        } while (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE access_token = ?"), {token}));
        m_db.exec(QStringLiteral("INSERT INTO users (email, name, password_hash, plan, max_devices, status, verified, "
                                 "access_token, created_at) VALUES (?, ?, ?, 'free', ?, 'active', 0, ?, ?)"),
                  {email, displayName, crypto::hashPassword(password), m_seed.settings.defaultMaxDevices, token,
                   m_clock.nowMs()});
    }
    user = loadUser(QStringLiteral("email = ?"), {email});
    const CodeRoute route = codeRoute(*user, false);
    sendCode(*user, kRegistration, route);
    tx.commit();
    const QString message = route.channel == kWhatsApp
        ? QStringLiteral("Verification code sent to the WhatsApp number of this account")
        : QStringLiteral("Verification code sent to %1").arg(email);
    return {201, ok({{QStringLiteral("message"), message},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("verified"), false},
                     {QStringLiteral("channel"), route.channel},
                     {QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), email},
                                                          {QStringLiteral("name"), displayName}}}})};
}

ApiResponse Backend::signUpVerifiedAtOnce(const User &user, const QString &password)
{
    // No code is sent: the account is confirmed and signed in on the spot.
    m_db.exec(QStringLiteral("UPDATE users SET password_hash = ?, verified = 1, verify_at_sign_up = 0 WHERE id = ?"),
              {crypto::hashPassword(password), user.id});
    const qint64 deviceId = registerDevice(user.id, std::nullopt, std::nullopt);
    const QString bearer = openSession(user.id, deviceId);
    const User fresh = userById(user.id);
    return {201, ok({{QStringLiteral("message"), QStringLiteral("Account verified")},
                     {QStringLiteral("email"), fresh.email.value_or(QString())},
                     {QStringLiteral("verified"), true},
                     {QStringLiteral("access_token"), fresh.accessToken},
                     {QStringLiteral("bearer_token"), bearer},
                     {QStringLiteral("user"), namedUserJson(fresh)},
                     {QStringLiteral("entitlement"), entitlementJson(fresh)}})};
}

ApiResponse Backend::authVerifyOtp(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString code = input::requiredString(body, QStringLiteral("code")).trimmed();
    Transaction tx(m_db);
    const auto user = userByEmailOrPhone(body);
    if (!user || user->verified)
        throw ApiError(400, kBadCode);
    try {
        checkCode(*user, kRegistration, code);
    } catch (const ApiError &) {
        tx.commit(); // keep the counted attempt
        throw;
    }
    m_db.exec(QStringLiteral("UPDATE users SET verified = 1 WHERE id = ?"), {user->id});
    const qint64 deviceId = registerDevice(user->id, std::nullopt, std::nullopt);
    const QString bearer = openSession(user->id, deviceId);
    tx.commit();
    const User fresh = userById(user->id);
    return {200, ok({{QStringLiteral("message"), QStringLiteral("Account verified")},
                     {QStringLiteral("bearer_token"), bearer},
                     {QStringLiteral("access_token"), fresh.accessToken},
                     {QStringLiteral("user"), namedUserJson(fresh)},
                     {QStringLiteral("entitlement"), entitlementJson(fresh)}})};
}

ApiResponse Backend::authResendOtp(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString type = input::optionalString(body, QStringLiteral("type")).value_or(kRegistration);
    if (type != kRegistration && type != kRecovery)
        throw ApiError(400, QStringLiteral("\"type\" must be \"registration\" or \"recovery\""));
    Transaction tx(m_db);
    const auto user = userByEmailOrPhone(body);
    if (!user)
        throw ApiError(404, kNoAccount);
    if (type == kRegistration && user->verified)
        throw ApiError(409, QStringLiteral("This account is already verified. Please sign in."));
    if (type == kRecovery && !user->verified)
        throw ApiError(404, kNoAccount);
    const CodeRoute route = codeRoute(*user, !nonBlank(body, QStringLiteral("email")));
    sendCode(*user, type, route);
    tx.commit();
    return {200, ok({{QStringLiteral("message"), QStringLiteral("Verification code sent")},
                     {QStringLiteral("channel"), route.channel}})};
}

// --- Sign-in ----------------------------------------------------------------

ApiResponse Backend::authLogin(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString rawEmail = input::requiredString(body, QStringLiteral("email"));
    const QString password = input::requiredString(body, QStringLiteral("password"));
    const QString email = rawEmail.trimmed().toLower();
    const auto user = loadUser(QStringLiteral("email = ?"), {email});
    // Hash even for an unknown address so the answer time does not reveal it.
    static const QString kDummy = crypto::hashPassword(QStringLiteral("not-a-password"));
    const bool match = crypto::verifyPassword(password, user ? user->passwordHash : kDummy) && user;
    if (!match)
        throw ApiError(401, QStringLiteral("Incorrect email or password"));
    if (!user->verified)
        throw ApiError(403, QStringLiteral("Please verify your email address before signing in"));
    ensureActive(*user, QStringLiteral("This account has been suspended. Please contact support."));

    Transaction tx(m_db);
    const qint64 deviceId = registerDevice(user->id, std::nullopt, std::nullopt);
    const QString bearer = openSession(user->id, deviceId);
    tx.commit();
    return {200, ok({{QStringLiteral("message"), QStringLiteral("Signed in")},
                     {QStringLiteral("bearer_token"), bearer},
                     {QStringLiteral("user"), userJson(*user)},
                     {QStringLiteral("entitlement"), entitlementJson(*user)}})};
}

// --- Recovery ---------------------------------------------------------------

ApiResponse Backend::authRecover(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    Transaction tx(m_db);
    const auto user = userByEmailOrPhone(body);
    if (!user || !user->verified)
        throw ApiError(404, kNoAccount);
    ensureActive(*user, QStringLiteral("This account has been suspended. Please contact support."));
    // Answer only with the contact the user gave: recovering by e-mail must not
    // disclose the phone number, nor the other way round. An account whose
    // codes go by WhatsApp gets its code there even when recovered by e-mail;
    // the answer then names the channel but still not the number.
    const bool byPhone = !nonBlank(body, QStringLiteral("email"));
    const CodeRoute route = codeRoute(*user, byPhone);
    sendCode(*user, kRecovery, route);
    tx.commit();
    const QString message = route.channel == kWhatsApp && !byPhone
        ? QStringLiteral("Verification code sent to the WhatsApp number of this account")
        : QStringLiteral("Verification code sent");
    return {200, ok({{QStringLiteral("message"), message},
                     {QStringLiteral("email"), byPhone ? QJsonValue(QJsonValue::Null) : QJsonValue(*user->email)},
                     {QStringLiteral("phone"), byPhone ? QJsonValue(*user->phone) : QJsonValue(QJsonValue::Null)},
                     {QStringLiteral("channel"), route.channel}})};
}

ApiResponse Backend::authVerifyRecovery(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString code = input::requiredString(body, QStringLiteral("code")).trimmed();
    Transaction tx(m_db);
    const auto user = userByEmailOrPhone(body);
    if (!user || !user->verified)
        throw ApiError(400, kBadCode);
    try {
        checkCode(*user, kRecovery, code);
    } catch (const ApiError &) {
        tx.commit();
        throw;
    }
    tx.commit();
    return {200, ok({{QStringLiteral("message"), QStringLiteral("Account recovered")},
                     {QStringLiteral("access_token"), user->accessToken},
                     {QStringLiteral("user"), namedUserJson(*user)}})};
}

// --- Access tokens and devices ---------------------------------------------

ApiResponse Backend::activate(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString token = input::normaliseAccessToken(input::requiredString(body, QStringLiteral("token")));
    const auto deviceName = input::optionalString(body, QStringLiteral("device_name"));
    const auto deviceType = input::optionalString(body, QStringLiteral("device_type"));
    Transaction tx(m_db);
    const auto user = loadUser(QStringLiteral("access_token = ?"), {token});
    if (!user || !user->verified)
        throw ApiError(401, kBadToken);
    ensureActive(*user, QStringLiteral("Access denied. This account is suspended."));
    const qint64 devices = m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM devices WHERE user_id = ?"), {user->id})
                               ->toLongLong();
    if (devices >= user->maxDevices)
        throw ApiError(403, QStringLiteral("Device limit reached: this token allows %1 device%2. "
                                           "Remove a device to continue.")
                                .arg(user->maxDevices)
                                .arg(user->maxDevices == 1 ? QString() : QStringLiteral("s")));
    const qint64 deviceId = registerDevice(user->id, deviceName, deviceType);
    const QString bearer = openSession(user->id, deviceId);
    tx.commit();
    return {200, ok({{QStringLiteral("message"), QStringLiteral("Token activated")},
                     {QStringLiteral("api_token"), bearer},
                     {QStringLiteral("user"), userJson(*user)},
                     {QStringLiteral("entitlement"), entitlementJson(*user)}})};
}

ApiResponse Backend::tokenDevices(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString token = input::normaliseAccessToken(input::requiredString(body, QStringLiteral("token")));
    const auto user = loadUser(QStringLiteral("access_token = ?"), {token});
    if (!user || !user->verified)
        throw ApiError(401, kBadToken);

    // Each device shows the server of the peer it used last.
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT d.id, d.device_name, d.device_type, d.created_at, d.last_seen_at, "
                       " (SELECT p.server_id FROM peers p WHERE p.device_id = d.id "
                       "  ORDER BY COALESCE(p.last_connected_at, p.created_at) DESC LIMIT 1), "
                       " (SELECT MAX(p.last_connected_at) FROM peers p WHERE p.device_id = d.id) "
                       "FROM devices d WHERE d.user_id = ? ORDER BY d.id"),
        {user->id});
    const qint64 now = m_clock.nowMs();
    QJsonArray devices;
    while (q.next()) {
        const SeedServer *server = q.value(5).isNull() ? nullptr : m_seed.server(q.value(5).toLongLong());
        devices.append(QJsonObject{
            {QStringLiteral("id"), q.value(0).toLongLong()},
            {QStringLiteral("device_name"), q.value(1).isNull() ? QJsonValue() : QJsonValue(q.value(1).toString())},
            {QStringLiteral("device_type"), q.value(2).isNull() ? QJsonValue() : QJsonValue(q.value(2).toString())},
            {QStringLiteral("is_active"), now - q.value(4).toLongLong() < kActiveWindowMs},
            {QStringLiteral("server"), server ? QJsonValue(serverSummary(*server)) : QJsonValue()},
            {QStringLiteral("last_handshake"),
             q.value(6).isNull() ? QJsonValue() : QJsonValue(isoTime(q.value(6).toLongLong()))},
            {QStringLiteral("created_at"), isoTime(q.value(3).toLongLong())},
            {QStringLiteral("last_seen_at"), isoTime(q.value(4).toLongLong())},
        });
    }
    return {200, ok({{QStringLiteral("data"), devices},
                     {QStringLiteral("max_devices"), user->maxDevices},
                     {QStringLiteral("current_devices"), devices.size()}})};
}

ApiResponse Backend::tokenDevicesRemove(const ApiRequest &r)
{
    const QJsonObject body = input::parseObject(r.body);
    const QString token = input::normaliseAccessToken(input::requiredString(body, QStringLiteral("token")));
    const qint64 deviceId = input::requiredInt(body, QStringLiteral("device_id"));
    const auto user = loadUser(QStringLiteral("access_token = ?"), {token});
    if (!user || !user->verified)
        throw ApiError(401, kBadToken);
    if (!m_db.scalar(QStringLiteral("SELECT 1 FROM devices WHERE id = ? AND user_id = ?"), {deviceId, user->id}))
        throw ApiError(404, QStringLiteral("Device not found"));
    removeDevice(user->id, deviceId);
    return {200, ok({{QStringLiteral("message"), QStringLiteral("Device removed")}})};
}

void Backend::removeDevice(qint64 userId, qint64 deviceId)
{
    // A removed device loses its sessions and its peers, on the interface too.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT public_key FROM peers WHERE device_id = ? AND user_id = ?"),
                            {deviceId, userId});
    while (q.next())
        removeFromInterface(q.value(0).toString());
    m_db.exec(QStringLiteral("DELETE FROM devices WHERE id = ? AND user_id = ?"), {deviceId, userId});
}

// --- Current user -------------------------------------------------------------

ApiResponse Backend::currentUser(const ApiRequest &r)
{
    const User user = userById(requireCaller(r).userId);
    return {200, ok({{QStringLiteral("data"), userJson(user)}})};
}

ApiResponse Backend::account(const ApiRequest &r)
{
    const User user = userById(requireCaller(r).userId);
    QJsonObject data = userJson(user);
    // A purchase waits to be claimed only while the account is not premium yet.
    const bool unclaimed = user.unclaimedPremium && !isPremium(user);
    data.insert(QStringLiteral("unclaimed_premium"), unclaimed);
    data.insert(QStringLiteral("entitlement"), entitlementJson(user));
    return {200, ok({{QStringLiteral("data"), data}, {QStringLiteral("unclaimed_premium"), unclaimed}})};
}

} // namespace selu::devbackend
