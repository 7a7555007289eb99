#include "ad_preferences.h"

#include "core/providers/account_state.h"
#include "core/providers/ad_service.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QPointer>

Q_LOGGING_CATEGORY(lcAdPreferences, "selu.settings.ads")

namespace selu {

AdPreferences::AdPreferences(QObject *parent)
    : ContainerBound(parent)
{
}

AdPreferences::~AdPreferences() = default;

void AdPreferences::attached(StateContainer &container)
{
    connect(&container.get<AdService>(), &AdService::consentChanged, this, &AdPreferences::changed);
    connect(&container.get<AccountState>(), &AccountState::showAdsChanged, this, &AdPreferences::changed);
    Q_EMIT changed();
}

QString AdPreferences::answer() const
{
    const auto answer = container() ? container()->get<AdService>().consentAnswer() : std::nullopt;
    if (!answer)
        return kUnanswered;
    return *answer ? kAllowed : kRefused;
}

bool AdPreferences::available() const
{
    return container() && container()->get<AccountState>().showAds();
}

void AdPreferences::change()
{
    // Detached: changeConsent never throws.
    (void)changeAsync();
}

QCoro::Task<void> AdPreferences::changeAsync()
{
    if (!container() || m_asking)
        co_return;
    QPointer<AdPreferences> self(this);
    m_asking = true;
    Q_EMIT changed();
    // The service outlives the screen; the answer is kept if the screen closes.
    const bool asked = co_await container()->get<AdService>().changeConsent();
    if (!self)
        co_return;
    m_asking = false;
    Q_EMIT changed();
    if (!asked)
        Q_EMIT message(kUnavailable);
}

} // namespace selu
