#include "auth_service.h"

#include "api_client.h"
#include "core/models/json_read.h"
#include "core/providers/state_container.h"

#include <algorithm>
#include <cmath>

namespace selu {

namespace {
// Everything below that builds a list or a body lives outside the coroutines:
// GCC 12 cannot place an initializer list's backing array in a coroutine frame.

const AuthService::FailureTexts &activateTexts()
{
    static const AuthService::FailureTexts t{
        QStringLiteral("Activation failed: "),
        {{401, QStringLiteral("Invalid or expired token")},
         {403, QStringLiteral("Access denied. Please check your account status.")}}};
    return t;
}
const AuthService::FailureTexts &loginTexts()
{
    static const AuthService::FailureTexts t{QStringLiteral("Sign in failed: "),
                                             {{401, QStringLiteral("Incorrect email or password")}}};
    return t;
}
const AuthService::FailureTexts &registerTexts()
{
    static const AuthService::FailureTexts t{
        QStringLiteral("Registration failed: "),
        {{409, QStringLiteral("An account with this email already exists. Please sign in.")}}};
    return t;
}
const AuthService::FailureTexts &verifyTexts()
{
    static const AuthService::FailureTexts t{QStringLiteral("Verification failed: "),
                                             {{400, QStringLiteral("Invalid or expired verification code")}}};
    return t;
}
const AuthService::FailureTexts &resendTexts()
{
    static const AuthService::FailureTexts t{QStringLiteral("Failed to resend code: "),
                                             {{429, QStringLiteral("Please wait before requesting another code")}},
                                             true};
    return t;
}
const AuthService::FailureTexts &recoverTexts()
{
    static const AuthService::FailureTexts t{QStringLiteral("Recovery failed: "),
                                             {{404, QStringLiteral("No account found with these details")}}};
    return t;
}
const AuthService::FailureTexts &devicesTexts()
{
    static const AuthService::FailureTexts t{QStringLiteral("Failed to get devices: "), {}};
    return t;
}
const AuthService::FailureTexts &removeDeviceTexts()
{
    static const AuthService::FailureTexts t{QStringLiteral("Failed to remove device: "), {}};
    return t;
}

// A text the user can read: present, a string and not empty.
std::optional<QString> messageIn(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("message"));
    if (v.isString() && !v.toString().isEmpty())
        return v.toString();
    return std::nullopt;
}

// The answer's "success" must be the JSON boolean true; anything else is a refusal.
void requireSuccess(const QJsonObject &answer, const QString &fallback)
{
    const QJsonValue success = answer.value(QStringLiteral("success"));
    if (success.isBool() && success.toBool())
        return;
    throw AuthException(messageIn(answer).value_or(fallback));
}

// The longest wait a resend answer can ask for; anything beyond is shown as this.
constexpr qint64 kMaxRetryAfterSeconds = 24 * 60 * 60;

// Seconds to wait from a too-early resend's "retry_after": a number cut to a
// whole number, else its text read as an integer, else 60; kept within
// 0..kMaxRetryAfterSeconds (clamped before converting, so no value overflows).
std::optional<qint64> retryAfterSeconds(const QJsonValue &body)
{
    if (!body.isObject())
        return std::nullopt;
    const QJsonValue v = body.toObject().value(QStringLiteral("retry_after"));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (!std::isfinite(d))
            return 60;
        return static_cast<qint64>(std::trunc(std::clamp(d, 0.0, double(kMaxRetryAfterSeconds))));
    }
    bool ok = false;
    const qint64 n = v.isString() ? v.toString().trimmed().toLongLong(&ok) : 0;
    return ok ? std::clamp<qint64>(n, 0, kMaxRetryAfterSeconds) : 60;
}

JsonBody credentialsBody(const QString &email, const QString &password)
{
    return JsonBody{{QStringLiteral("email"), AuthService::normaliseEmail(email)},
                    {QStringLiteral("password"), password}};
}

// "code", then "email" and "phone" each only when given.
JsonBody codeBody(const QString &code, const std::optional<QString> &email, const std::optional<QString> &phone)
{
    JsonBody body{{QStringLiteral("code"), code.trimmed()}};
    if (email)
        body.add(QStringLiteral("email"), AuthService::normaliseEmail(*email));
    if (phone)
        body.add(QStringLiteral("phone"), phone->trimmed());
    return body;
}

JsonBody resendBody(const std::optional<QString> &email, const std::optional<QString> &phone)
{
    JsonBody body{{QStringLiteral("type"), QStringLiteral("registration")}};
    if (email)
        body.add(QStringLiteral("email"), AuthService::normaliseEmail(*email));
    if (phone)
        body.add(QStringLiteral("phone"), phone->trimmed());
    return body;
}

// Empty values are left out; with neither, an empty object is sent.
JsonBody recoverBody(const std::optional<QString> &email, const std::optional<QString> &phone)
{
    JsonBody body;
    if (email && !AuthService::normaliseEmail(*email).isEmpty())
        body.add(QStringLiteral("email"), AuthService::normaliseEmail(*email));
    if (phone && !phone->trimmed().isEmpty())
        body.add(QStringLiteral("phone"), phone->trimmed());
    return body;
}

JsonBody tokenBody(const QString &token)
{
    return JsonBody{{QStringLiteral("token"), AuthService::normaliseToken(token)}};
}

JsonBody removeDeviceBody(const QString &token, qint64 deviceId)
{
    return JsonBody{{QStringLiteral("token"), AuthService::normaliseToken(token)},
                    {QStringLiteral("device_id"), QJsonValue(deviceId)}};
}

JsonBody activateBody(const QString &token)
{
    return JsonBody{{QStringLiteral("token"), AuthService::normaliseToken(token)},
                    {QStringLiteral("device_name"), QJsonValue()},
                    {QStringLiteral("device_type"), QJsonValue()}};
}

AuthResult readAuthResult(const QJsonObject &user)
{
    AuthResult r;
    r.userId = json::requireInt(user, QStringLiteral("id"));
    r.plan = json::requireString(user, QStringLiteral("plan"));
    r.maxDevices = json::requireInt(user, QStringLiteral("max_devices"));
    r.planExpiresAt = json::optionalDateTime(user, QStringLiteral("plan_expires_at"));
    return r;
}

LoginResult readLoginResult(const QJsonObject &answer)
{
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    LoginResult r;
    r.userId = json::requireInt(user, QStringLiteral("id"));
    r.name = json::optionalString(user, QStringLiteral("name"));
    r.email = json::optionalString(user, QStringLiteral("email"));
    r.phone = json::optionalString(user, QStringLiteral("phone"));
    r.entitlement =
        Entitlement::fromJson(json::optionalObject(answer, QStringLiteral("entitlement")).value_or(QJsonObject()));
    return r;
}

DevicesResult readDevices(const QJsonObject &answer)
{
    const QJsonArray list = json::requireArray(answer, QStringLiteral("data"));
    DevicesResult r;
    for (qsizetype i = 0; i < list.size(); ++i)
        r.devices.append(TokenDevice::fromJson(json::objectAt(list, i, QStringLiteral("devices"))));
    r.maxDevices = json::requireInt(answer, QStringLiteral("max_devices"));
    (void)json::requireInt(answer, QStringLiteral("current_devices"));
    return r;
}
} // namespace

AuthService::AuthService(ApiClient &api)
    : m_api(api)
{
}

std::unique_ptr<AuthService> AuthService::create(StateContainer &container)
{
    return std::make_unique<AuthService>(container.get<ApiClient>());
}

AuthException AuthService::mapHttpError(const HttpError &error, const FailureTexts &texts)
{
    if (error.hasResponse()) {
        if (texts.readsRetryAfter) {
            if (const auto wait = retryAfterSeconds(error.body()))
                return AuthException(
                    QStringLiteral("Please wait %1 seconds before requesting another code").arg(*wait));
        }
        if (error.body().isObject()) {
            if (const auto message = messageIn(error.body().toObject()))
                return AuthException(*message);
        }
        for (const auto &[status, text] : texts.byStatus) {
            if (status == error.status())
                return AuthException(text);
        }
    }
    return AuthException(texts.prefix + QString::fromUtf8(error.what()));
}

QCoro::Task<AuthResult> AuthService::activateToken(QString token)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/activate"), activateBody(token));
    } catch (const HttpError &e) {
        throw mapHttpError(e, activateTexts());
    }
    requireSuccess(answer, QStringLiteral("Activation failed"));
    co_await m_api.setToken(json::requireString(answer, QStringLiteral("api_token")));
    co_return readAuthResult(json::requireObject(answer, QStringLiteral("user")));
}

QCoro::Task<LoginResult> AuthService::login(QString email, QString password)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/auth/login"), credentialsBody(email, password));
    } catch (const HttpError &e) {
        throw mapHttpError(e, loginTexts());
    }
    requireSuccess(answer, QStringLiteral("Sign in failed"));
    co_await m_api.setToken(json::requireString(answer, QStringLiteral("bearer_token")));
    co_return readLoginResult(answer);
}

QCoro::Task<RegisterResult> AuthService::registerAccount(QString email, QString password)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/auth/register"), credentialsBody(email, password));
    } catch (const HttpError &e) {
        throw mapHttpError(e, registerTexts());
    }
    RegisterResult result;
    result.verified = json::optionalBool(answer, QStringLiteral("verified"), false);
    result.accessToken = json::optionalString(answer, QStringLiteral("access_token"));
    const auto bearer = json::optionalString(answer, QStringLiteral("bearer_token"));
    std::optional<QString> answeredEmail = json::optionalString(answer, QStringLiteral("email"));
    result.channel = json::optionalString(answer, QStringLiteral("channel")).value_or(QStringLiteral("email"));
    (void)json::optionalString(answer, QStringLiteral("message"));
    if (const auto user = json::optionalObject(answer, QStringLiteral("user"))) {
        const auto userEmail = json::optionalString(*user, QStringLiteral("email"));
        (void)json::optionalString(*user, QStringLiteral("name"));
        if (!answeredEmail)
            answeredEmail = userEmail;
    }
    // The caller's own spelling when the answer names no e-mail.
    result.email = answeredEmail.value_or(email);
    if (bearer)
        co_await m_api.setToken(*bearer);
    co_return result;
}

QCoro::Task<VerifyOtpResult> AuthService::verifyOtp(QString code, std::optional<QString> email,
                                                    std::optional<QString> phone)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/auth/verify-otp"), codeBody(code, email, phone));
    } catch (const HttpError &e) {
        throw mapHttpError(e, verifyTexts());
    }
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    co_await m_api.setToken(json::requireString(answer, QStringLiteral("bearer_token")));
    VerifyOtpResult result;
    result.accessToken = json::requireString(answer, QStringLiteral("access_token"));
    (void)json::requireInt(user, QStringLiteral("id"));
    result.name = json::requireString(user, QStringLiteral("name"));
    result.email = json::optionalString(user, QStringLiteral("email"));
    (void)json::optionalString(user, QStringLiteral("phone"));
    (void)json::optionalString(user, QStringLiteral("plan"));
    (void)json::optionalInt(user, QStringLiteral("max_devices"));
    co_return result;
}

QCoro::Task<void> AuthService::resendOtp(std::optional<QString> email, std::optional<QString> phone)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/auth/resend-otp"), resendBody(email, phone));
    } catch (const HttpError &e) {
        throw mapHttpError(e, resendTexts());
    }
    const auto message = json::optionalString(answer, QStringLiteral("message"));
    if (message && message->toLower().contains(QStringLiteral("sent")))
        co_return;
    throw AuthException(message && !message->isEmpty() ? *message : QStringLiteral("Failed to resend code"));
}

QCoro::Task<RecoveryResult> AuthService::recoverAccount(std::optional<QString> email, std::optional<QString> phone)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/auth/recover"), recoverBody(email, phone));
    } catch (const HttpError &e) {
        throw mapHttpError(e, recoverTexts());
    }
    RecoveryResult result;
    result.email = json::optionalString(answer, QStringLiteral("email"));
    result.phone = json::optionalString(answer, QStringLiteral("phone"));
    result.channel = json::optionalString(answer, QStringLiteral("channel")).value_or(QStringLiteral("email"));
    (void)json::optionalString(answer, QStringLiteral("message"));
    co_return result;
}

QCoro::Task<RecoveryVerifyResult> AuthService::verifyRecoveryOtp(QString code, std::optional<QString> email,
                                                                 std::optional<QString> phone)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/auth/verify-recovery"), codeBody(code, email, phone));
    } catch (const HttpError &e) {
        throw mapHttpError(e, verifyTexts());
    }
    const QJsonObject user = json::requireObject(answer, QStringLiteral("user"));
    RecoveryVerifyResult result;
    result.accessToken = json::requireString(answer, QStringLiteral("access_token"));
    (void)json::requireInt(user, QStringLiteral("id"));
    result.name = json::requireString(user, QStringLiteral("name"));
    result.email = json::optionalString(user, QStringLiteral("email"));
    result.phone = json::optionalString(user, QStringLiteral("phone"));
    (void)json::optionalString(user, QStringLiteral("plan"));
    co_return result;
}

QCoro::Task<DevicesResult> AuthService::getDevicesByToken(QString token)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/token/devices"), tokenBody(token));
    } catch (const HttpError &e) {
        throw mapHttpError(e, devicesTexts());
    }
    requireSuccess(answer, QStringLiteral("Failed to get devices"));
    co_return readDevices(answer);
}

QCoro::Task<void> AuthService::removeDeviceByToken(QString token, qint64 deviceId)
{
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/token/devices/remove"), removeDeviceBody(token, deviceId));
    } catch (const HttpError &e) {
        throw mapHttpError(e, removeDeviceTexts());
    }
    requireSuccess(answer, QStringLiteral("Failed to remove device"));
}

QCoro::Task<User> AuthService::getCurrentUser()
{
    const QJsonObject answer = co_await m_api.get(QStringLiteral("/user"));
    co_return User::fromJson(json::requireObject(answer, QStringLiteral("data")));
}

QCoro::Task<bool> AuthService::fetchUnclaimedPremium()
{
    bool unclaimed = false;
    try {
        const QJsonObject answer = co_await m_api.get(QStringLiteral("/account"));
        unclaimed = json::optionalBool(answer, QStringLiteral("unclaimed_premium"), false);
    } catch (...) {
        unclaimed = false;
    }
    co_return unclaimed;
}

QCoro::Task<bool> AuthService::isAuthenticated()
{
    const auto token = co_await m_api.getToken();
    co_return token && !token->isEmpty();
}

QCoro::Task<void> AuthService::logout()
{
    co_await m_api.clearToken();
}

} // namespace selu
