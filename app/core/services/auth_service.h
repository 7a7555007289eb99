#pragma once

#include "core/models/account.h"
#include "core/models/auth_exception.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace selu {

class ApiClient;
class HttpError;
class StateContainer;

// The account subsystem's one door to the backend. Every failure the backend
// or the network reports becomes an AuthException whose message is fit to
// show (the backend's own "message" wins over our texts); a malformed answer
// raises JsonTypeError. Exceptions to that: getCurrentUser lets every failure
// through unchanged, and fetchUnclaimedPremium never fails.
//
// Inputs are normalised before they are sent: e-mail trimmed and lower-cased,
// access token trimmed and upper-cased, codes and phone numbers trimmed,
// passwords untouched. The bearer token it stores lives only in the secure
// store, through ApiClient. Operations are virtual so callers' tests can fake it.
class AuthService {
    Q_DISABLE_COPY_MOVE(AuthService)
public:
    explicit AuthService(ApiClient &api);
    virtual ~AuthService() = default;
    static std::unique_ptr<AuthService> create(StateContainer &container);

    // Stores the answer's "api_token" as the bearer token before reading the rest.
    virtual QCoro::Task<AuthResult> activateToken(QString token);
    // Stores the answer's "bearer_token" before reading the rest.
    virtual QCoro::Task<LoginResult> login(QString email, QString password);
    // ("register" is a C++ keyword.) Any 2xx answer counts; a "bearer_token"
    // in it is stored once the whole answer has read well.
    virtual QCoro::Task<RegisterResult> registerAccount(QString email, QString password);
    // Stores the answer's "bearer_token" as soon as it is read; a later
    // reading failure leaves it stored.
    virtual QCoro::Task<VerifyOtpResult> verifyOtp(QString code, std::optional<QString> email,
                                                   std::optional<QString> phone);
    // Succeeds only when the answer's message says the code was sent.
    virtual QCoro::Task<void> resendOtp(std::optional<QString> email, std::optional<QString> phone);
    // Empty e-mail or phone is left out of the request.
    virtual QCoro::Task<RecoveryResult> recoverAccount(std::optional<QString> email, std::optional<QString> phone);
    // Stores nothing: recovery does not sign the user in.
    virtual QCoro::Task<RecoveryVerifyResult> verifyRecoveryOtp(QString code, std::optional<QString> email,
                                                                std::optional<QString> phone);
    virtual QCoro::Task<DevicesResult> getDevicesByToken(QString token);
    virtual QCoro::Task<void> removeDeviceByToken(QString token, qint64 deviceId);
    // HttpError and JsonTypeError reach the caller unchanged.
    virtual QCoro::Task<User> getCurrentUser();
    // True when the backend reports a premium purchase this account has not
    // claimed; false on any failure.
    virtual QCoro::Task<bool> fetchUnclaimedPremium();
    // A non-empty bearer token is stored.
    virtual QCoro::Task<bool> isAuthenticated();
    // Deletes the bearer token; calls no endpoint.
    virtual QCoro::Task<void> logout();

    [[nodiscard]] static QString normaliseEmail(const QString &email) { return email.trimmed().toLower(); }
    [[nodiscard]] static QString normaliseToken(const QString &token) { return token.trimmed().toUpper(); }

    // How one operation words its failures: a fixed text per status, and a
    // prefix for failures without a response or status of their own.
    struct FailureTexts {
        QString prefix;
        QList<QPair<int, QString>> byStatus;
        bool readsRetryAfter = false;
    };
    // The AuthException an HTTP error becomes.
    [[nodiscard]] static AuthException mapHttpError(const HttpError &error, const FailureTexts &texts);

private:
    ApiClient &m_api;
};

} // namespace selu
