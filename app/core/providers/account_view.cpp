#include "account_view.h"

#include "account_state.h"
#include "auth_state_notifier.h"
#include "state_container.h"

namespace selu {

namespace {

// Reads the app's account state. Loading and failures keep the last value
// readable, so only a change of that value counts as a change here.
class AuthAccountView final : public AccountView {
public:
    AuthAccountView(AuthStateNotifier &auth, AccountState &account)
        : m_auth(auth)
        , m_account(account)
        , m_last(auth.value())
    {
        QObject::connect(&m_auth, &Cell::changed, this, [this] {
            if (m_auth.value() == m_last)
                return;
            m_last = m_auth.value();
            Q_EMIT changed();
        });
        QObject::connect(&m_account, &AccountState::showAdsChanged, this, &AccountView::showAdsChanged);
    }

    bool isSignedIn() const override { return m_auth.isAuthenticated(); }
    std::optional<qint64> userId() const override { return m_last ? m_last->userId : std::nullopt; }
    std::optional<qint64> sessionCapMinutes() const override
    {
        return m_last ? m_last->sessionCapMinutes : std::nullopt;
    }
    bool showAds() const override { return m_account.showAds(); }

private:
    AuthStateNotifier &m_auth;
    AccountState &m_account;
    std::optional<AuthState> m_last;
};

} // namespace

std::unique_ptr<AccountView> AccountView::create(StateContainer &container)
{
    return std::make_unique<AuthAccountView>(container.get<AuthStateNotifier>(), container.get<AccountState>());
}

} // namespace selu
