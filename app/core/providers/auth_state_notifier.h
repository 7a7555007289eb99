#pragma once

#include "cells.h"
#include "core/models/auth_state.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace selu {

class AuthService;
class PlanCacheService;
class StateContainer;

// The account state cell: loading, a value or a failure, with the last value
// readable while it reloads or after a failure. It restores itself when
// created and after every invalidate(); sign-in, token activation and
// sign-out replace the value. Watch it like any cell (changed()).
class AuthStateNotifier final : public selu::AsyncCellBase {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(AuthStateNotifier)
    Q_PROPERTY(selu::AuthState value READ current NOTIFY changed)
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY changed)

public:
    // What an account screen shows: "value" while an account is on hand (also
    // while a newer one loads, and after a failed sign-in attempt, which leaves
    // the user signed in as before), "error", or "loading".
    [[nodiscard]] QString screenView() const;
    AuthStateNotifier(AuthService &auth, PlanCacheService &planCache, QObject *parent = nullptr);
    static std::unique_ptr<AuthStateNotifier> create(StateContainer &container);

    [[nodiscard]] bool hasValue() const override { return m_value.has_value(); }
    // The last value, also while loading or failed; nothing before the first.
    [[nodiscard]] const std::optional<AuthState> &value() const noexcept { return m_value; }
    // The last value, or the signed-out value before the first.
    [[nodiscard]] AuthState current() const { return m_value.value_or(AuthState::signedOut()); }
    [[nodiscard]] bool isAuthenticated() const { return m_value && m_value->isAuthenticated; }
    // The signed-out value stands for an account that could not be read: a
    // bearer token is stored, but the last restore got no answer, a server
    // error or a malformed one, or could not store the plan. A backend that
    // refused the token (401, 403) does not count: that account is gone.
    [[nodiscard]] bool accountUnread() const noexcept { return m_accountUnread; }

    // The value once nothing is loading; raises the failure it holds.
    QCoro::Task<AuthState> future();
    // The first value (at once when one exists); what the splash waits for.
    QCoro::Task<AuthState> firstValue();

    // Activates an access token: loading, then the new value or the failure,
    // which is also raised to the caller (an AuthException to show, or any
    // other failure unchanged). The one that completes last wins.
    QCoro::Task<void> activateToken(QString token);
    // Signs in with e-mail and password; like activateToken.
    QCoro::Task<void> login(QString email, QString password);
    // Deletes the bearer token and the cached plan, then publishes the
    // signed-out value at once. A store failure reaches the caller; a failure
    // to delete the token leaves the state unchanged.
    QCoro::Task<void> logout();

Q_SIGNALS:
    // The stored plan was removed: whoever shows it must read it again.
    void planCacheCleared();
    // A new plan was stored (by a restore, a token activation or a sign-in).
    void planCacheWritten();

protected:
    QCoro::Task<void> computeInto(quint64 generation) override;

private:
    // The signed-in user as the backend tells it; never fails: any failure
    // gives no user (the signed-out value).
    struct Restored {
        std::optional<User> user;
        bool unread = false; // a token is stored, yet the account could not be read
    };
    QCoro::Task<Restored> restoredUser();
    // Stores the plan and says so; raises what the store raises.
    void writePlanCache(const QString &plan, const std::optional<QDateTime> &expiry);
    // Enters loading (superseding a running restore) without starting a new restore.
    void beginOperation();
    // One sign-in: loading while `call` runs, then the state it gives (nothing
    // when this notifier went away meanwhile) or its failure, which is also thrown.
    QCoro::Task<void> signIn(std::function<QCoro::Task<std::optional<AuthState>>()> call);
    QCoro::Task<std::optional<AuthState>> activationState(QString token);
    QCoro::Task<std::optional<AuthState>> loginState(QString email, QString password);
    void publish(AuthState value, bool accountUnread = false);

    AuthService &m_auth;
    PlanCacheService &m_planCache;
    std::optional<AuthState> m_value;
    bool m_claiming = false;
    bool m_accountUnread = false;
};

} // namespace selu
