#pragma once

#include "cells.h"
#include "core/services/remote_ad_config.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace selu {

class AccountState;
class AdConfigService;
class AdSurface;
class StateContainer;
class UrlLauncher;

// The free tier's shared monetization state: the ad configuration in force
// (loaded once per run, cache first), whether a monetization sheet is on
// screen, and what the screens bind to: the statistics screen's promotion
// flag and the ad surface.
class MonetizationState final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Lives in the state container")
    Q_DISABLE_COPY_MOVE(MonetizationState)
    // The statistics screen shows the upgrade promotion card instead of its
    // throughput card: the account is known and not premium, and the
    // configuration in force has ads and the statistics placement on.
    Q_PROPERTY(bool statsPromoVisible READ statsPromoVisible NOTIFY statsPromoVisibleChanged)
    // The soft paywall or the session-continue sheet is on screen.
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetOpenChanged)
    Q_PROPERTY(QString registerUrl READ registerUrl CONSTANT)
    Q_PROPERTY(selu::AdSurface *adSurface READ adSurface CONSTANT)

public:
    MonetizationState(AccountState &account, AdConfigService &configService, AdSurface &surface, UrlLauncher &urls,
                      QObject *parent = nullptr);
    ~MonetizationState() override;
    static std::unique_ptr<MonetizationState> create(StateContainer &container);

    // One load of the configuration per run, started on first use.
    AsyncCell<RemoteAdConfig> &remoteAdConfigLoad();
    // The loaded configuration, or the defaults while it loads or if it failed.
    [[nodiscard]] RemoteAdConfig remoteAdConfig();
    // The configuration once its load has settled (the defaults if it failed).
    QCoro::Task<RemoteAdConfig> settledConfig();

    [[nodiscard]] bool sheetOpen() const { return m_sheetOpen.get(); }
    void setSheetOpen(bool open) { m_sheetOpen.set(open); }
    [[nodiscard]] ValueCell<bool> &sheetOpenCell() noexcept { return m_sheetOpen; }

    [[nodiscard]] bool statsPromoVisible();
    [[nodiscard]] QString registerUrl() const;
    [[nodiscard]] AdSurface *adSurface() const noexcept { return &m_surface; }

    // The promotion card's "Learn more"; false when nothing took the link.
    Q_INVOKABLE bool openRegisterPage();

Q_SIGNALS:
    void statsPromoVisibleChanged();
    void sheetOpenChanged();
    void remoteAdConfigChanged();

private:
    void updatePromo();

    AccountState &m_account;
    AdConfigService &m_configService;
    AdSurface &m_surface;
    UrlLauncher &m_urls;
    std::unique_ptr<AsyncCell<RemoteAdConfig>> m_load;
    ValueCell<bool> m_sheetOpen{false};
    bool m_promo = false;
};

} // namespace selu
