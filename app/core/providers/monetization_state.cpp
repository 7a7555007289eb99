#include "monetization_state.h"

#include "account_state.h"
#include "core/config/app_config.h"
#include "core/platform/ad_surface.h"
#include "core/platform/url_launcher.h"
#include "core/services/ad_config_service.h"
#include "state_container.h"

#include <QUrl>

namespace selu {

MonetizationState::MonetizationState(AccountState &account, AdConfigService &configService, AdSurface &surface,
                                     UrlLauncher &urls, QObject *parent)
    : QObject(parent)
    , m_account(account)
    , m_configService(configService)
    , m_surface(surface)
    , m_urls(urls)
{
    connect(&m_sheetOpen, &Cell::changed, this, &MonetizationState::sheetOpenChanged);
    connect(&m_account, &AccountState::isPremiumChanged, this, &MonetizationState::updatePromo);
    connect(&m_account.authState(), &Cell::changed, this, &MonetizationState::updatePromo);
    connect(this, &MonetizationState::remoteAdConfigChanged, this, &MonetizationState::updatePromo);
}

MonetizationState::~MonetizationState() = default;

std::unique_ptr<MonetizationState> MonetizationState::create(StateContainer &container)
{
    return std::make_unique<MonetizationState>(container.get<AccountState>(), container.get<AdConfigService>(),
                                               container.get<AdSurface>(), container.get<UrlLauncher>());
}

AsyncCell<RemoteAdConfig> &MonetizationState::remoteAdConfigLoad()
{
    if (!m_load) {
        AdConfigService *service = &m_configService;
        m_load = std::make_unique<AsyncCell<RemoteAdConfig>>([service] { return service->loadAndRefresh(); });
        connect(m_load.get(), &Cell::changed, this, &MonetizationState::remoteAdConfigChanged);
        // The stored configuration settles inside the cell's constructor,
        // before anything listens. Nobody can have read the flag before the
        // load existed (reading it starts the load), so what it says now is
        // what the card shows and the base the next change is told against.
        m_promo = statsPromoVisible();
    }
    return *m_load;
}

RemoteAdConfig MonetizationState::remoteAdConfig()
{
    return remoteAdConfigLoad().value().value_or(RemoteAdConfig::defaults());
}

QCoro::Task<RemoteAdConfig> MonetizationState::settledConfig()
{
    try {
        co_return co_await remoteAdConfigLoad().future();
    } catch (...) {
        co_return RemoteAdConfig::defaults();
    }
}

bool MonetizationState::statsPromoVisible()
{
    const RemoteAdConfig config = remoteAdConfig();
    return m_account.authState().hasValue() && !m_account.isPremium() && config.enabled
        && config.placements.statsNative;
}

void MonetizationState::updatePromo()
{
    if (!m_load)
        return; // nobody has asked yet; the first read starts the load
    const bool promo = statsPromoVisible();
    if (promo == m_promo)
        return;
    m_promo = promo;
    Q_EMIT statsPromoVisibleChanged();
}

QString MonetizationState::registerUrl() const
{
    return ApiConfig::registerUrl();
}

bool MonetizationState::openRegisterPage()
{
    return m_urls.openExternal(QUrl(ApiConfig::registerUrl()));
}

} // namespace selu
