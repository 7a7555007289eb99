/*
 * Keeps the signed-in account as an asynchronous value that is restored, replaced by a sign-in or
 * reset by a logout. A restore runs through computeInto(), which reads the user and publishes only
 * if its generation is still accepted. Sign-ins share signIn(), which enters the loading phase,
 * runs the given call and settles the cell with its value or error. The plan cache is written or
 * cleared before the matching state is published, so code reacting to the new state finds the
 * cache up to date.
 */
#include "auth_state_notifier.h"

#include "core/platform/signal_wait.h"
#include "core/services/auth_service.h"
#include "core/services/http_error.h"
#include "core/services/plan_cache_service.h"
#include "state_container.h"

#include <QLoggingCategory>
#include <QPointer>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcAccount, "selu.account")
}

AuthStateNotifier::AuthStateNotifier(AuthService &auth, PlanCacheService &planCache, QObject *parent)
    : AsyncCellBase(parent)
    , m_auth(auth)
    , m_planCache(planCache)
{
    invalidate(); // the first read restores
}

std::unique_ptr<AuthStateNotifier> AuthStateNotifier::create(StateContainer &container)
{
    return std::make_unique<AuthStateNotifier>(container.get<AuthService>(), container.get<PlanCacheService>());
}

QCoro::Task<void> AuthStateNotifier::computeInto(quint64 generation)
{
    // An operation asked for the loading phase only; it settles the cell itself.
    if (m_claiming)
        co_return;
    QPointer<AuthStateNotifier> self(this);
    Restored restored = co_await restoredUser();
    // A restore overtaken by a sign-in (or a newer restore) leaves no trace:
    // neither its account nor its plan in the cache.
    if (!self || !accept(generation))
        co_return;
    AuthState state = AuthState::signedOut();
    if (restored.user) {
        try {
            writePlanCache(restored.user->plan, restored.user->planExpiresAt);
            state = AuthState::fromUser(*restored.user);
        } catch (const std::exception &e) {
            qCDebug(lcAccount).noquote() << "AuthStateNotifier: restore failed:" << e.what();
            // A user that was read but could not be stored or converted is published as signed
            // out, with the unread mark telling it from a real sign-out.
            restored.unread = true;
        }
    }
    publish(std::move(state), restored.unread);
}

QCoro::Task<AuthStateNotifier::Restored> AuthStateNotifier::restoredUser()
{
    QPointer<AuthStateNotifier> self(this);
    try {
        const bool signedIn = co_await m_auth.isAuthenticated();
        if (!self || !signedIn)
            co_return Restored{};
        User user = co_await m_auth.getCurrentUser();
        co_return Restored{std::move(user), false};
    } catch (const HttpError &e) {
        // The bearer token stays stored, so the next restore tries again.
        qCDebug(lcAccount).noquote() << "AuthStateNotifier: restore failed:" << e.what();
        // A 401 or 403 is a definite answer, so the account does not count as unread. A 500, or no
        // response at all, leaves the question open and marks it unread.
        const bool refused = e.hasResponse() && (e.status() == 401 || e.status() == 403);
        co_return Restored{std::nullopt, !refused};
    } catch (const std::exception &e) {
        qCDebug(lcAccount).noquote() << "AuthStateNotifier: restore failed:" << e.what();
    } catch (...) {
        qCDebug(lcAccount) << "AuthStateNotifier: restore failed";
    }
    co_return Restored{std::nullopt, true};
}

void AuthStateNotifier::writePlanCache(const QString &plan, const std::optional<QDateTime> &expiry)
{
    m_planCache.write(plan, expiry);
    Q_EMIT planCacheWritten();
}

void AuthStateNotifier::beginOperation()
{
    // While the flag is up computeInto() returns at once, so this invalidate() starts no restore.
    m_claiming = true;
    invalidate(); // loading (the last value stays readable); supersedes a running restore
    m_claiming = false;
}

void AuthStateNotifier::publish(AuthState value, bool accountUnread)
{
    // Both members are set before the cell settles, so a handler of its change reads them as a
    // pair.
    m_value = std::move(value);
    m_accountUnread = accountUnread;
    settleWithValue();
}

QCoro::Task<void> AuthStateNotifier::activateToken(QString token)
{
    return signIn([this, token = std::move(token)]() mutable { return activationState(std::move(token)); });
}

QCoro::Task<void> AuthStateNotifier::login(QString email, QString password)
{
    return signIn([this, email = std::move(email), password = std::move(password)]() mutable {
        return loginState(std::move(email), std::move(password));
    });
}

QCoro::Task<std::optional<AuthState>> AuthStateNotifier::activationState(QString token)
{
    QPointer<AuthStateNotifier> self(this);
    const AuthResult result = co_await m_auth.activateToken(std::move(token));
    if (!self)
        co_return std::nullopt;
    writePlanCache(result.plan, result.planExpiresAt);
    co_return AuthState::fromActivation(result);
}

QCoro::Task<std::optional<AuthState>> AuthStateNotifier::loginState(QString email, QString password)
{
    QPointer<AuthStateNotifier> self(this);
    const LoginResult result = co_await m_auth.login(std::move(email), std::move(password));
    if (!self)
        co_return std::nullopt;
    writePlanCache(result.entitlement.plan, result.entitlement.expiresAt);
    co_return AuthState::fromLogin(result);
}

QCoro::Task<void> AuthStateNotifier::signIn(std::function<QCoro::Task<std::optional<AuthState>>()> call)
{
    QPointer<AuthStateNotifier> self(this);
    beginOperation();
    std::optional<AuthState> next;
    // Kept rather than thrown on at once, so that the cell leaves its loading phase with the error
    // before the caller receives the same exception.
    std::exception_ptr failure;
    try {
        next = co_await call();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (failure) {
            settleWithError(failure);
        } else if (next) {
            // A restore asked for while this ran may still be reading the old account.
            supersede();
            publish(std::move(*next));
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> AuthStateNotifier::logout()
{
    QPointer<AuthStateNotifier> self(this);
    // If this throws, the cache and the published account stay as they are. Unlike a sign-in, a
    // logout has no loading phase.
    co_await m_auth.logout();
    if (!self)
        co_return;
    m_planCache.clear();
    Q_EMIT planCacheCleared();
    supersede(); // a restore still running must not bring the old account back
    publish(AuthState::signedOut());
}

QCoro::Task<AuthState> AuthStateNotifier::future()
{
    QPointer<AuthStateNotifier> self(this);
    co_await settled();
    if (!self)
        throw std::runtime_error("AuthStateNotifier destroyed while awaited");
    // Unlike firstValue(), this waits for a running load to end and passes on its error, even if
    // an older value is readable.
    if (hasError())
        std::rethrow_exception(error());
    co_return current();
}

QCoro::Task<AuthState> AuthStateNotifier::firstValue()
{
    QPointer<AuthStateNotifier> self(this);
    // A change may leave the cell still loading without a value, so the conditions are tested
    // again after each one. A value from before a reload ends the wait at once.
    while (self && !hasValue() && isLoading())
        co_await nextEmission(static_cast<Cell *>(this), &Cell::changed);
    if (!self)
        throw std::runtime_error("AuthStateNotifier destroyed while awaited");
    co_return current();
}

QString AuthStateNotifier::screenView() const
{
    // A value wins over a failed or running refresh, so the screen keeps it. Without one, a retry
    // after an error shows as loading.
    if (hasValue())
        return QStringLiteral("value");
    if (hasError() && !isLoading())
        return QStringLiteral("error");
    return QStringLiteral("loading");
}

} // namespace selu
