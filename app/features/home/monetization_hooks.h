#pragma once

#include "core/providers/container_bound.h"
#include "core/providers/connection_notifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace selu {

class AccountState;
class AdGateNotifier;
class AdService;
class AdSurface;
class Clock;
class MonetizationState;
class SessionLimitController;
class StateContainer;
class UrlLauncher;
enum class AdTrigger;

// The free tier's hooks on one home screen: the ad start-up after its first
// frame, the return from the background with the soft paywall and the
// `resume` ad, the `disconnect` and `returnHome` ads, and the
// session-continue sheet when the session cap ended a session. The sheets
// themselves are QML; this asks for them and hears how they closed. Ad code
// runs detached: connecting, disconnecting and quitting never wait on it, and
// an error in it is logged and dropped.
class MonetizationHooks : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(MonetizationHooks)

public:
    // How the session-continue sheet closed.
    enum Choice { NoChoice = 0, Premium = 1, ContinueFree = 2 };
    Q_ENUM(Choice)

    explicit MonetizationHooks(QObject *parent = nullptr);
    ~MonetizationHooks() override;

    // The home screen's events.
    Q_INVOKABLE void shellStarted();
    // "paused" and "detached" when the app went to the background, "resumed" when it came back.
    Q_INVOKABLE void lifecycleChanged(const QString &state);
    Q_INVOKABLE void tabSelected(int index);

    // The sheets' answers.
    Q_INVOKABLE void softPaywallClosed();
    Q_INVOKABLE void sessionContinueClosed(int choice);
    // The soft paywall's "Create account on web".
    Q_INVOKABLE void openRegisterPage();

    [[nodiscard]] bool adsInitialised() const noexcept { return m_adsInitialised; }

Q_SIGNALS:
    // Show the sheet; answer with softPaywallClosed() / sessionContinueClosed().
    void softPaywallRequested();
    void sessionContinueRequested();

private:
    void attached(StateContainer &container) override;

    enum class Sheet { none, softPaywall, sessionContinue };

    QCoro::Task<void> startUp();
    void runResume();
    void runSessionContinue();
    bool openSheet(Sheet sheet);
    void closeSheet(Sheet sheet);
    // Something that keeps a sheet back is on screen: a sheet, the consent question or an ad.
    [[nodiscard]] bool blocked() const;
    // The account is known and on the free tier.
    [[nodiscard]] bool freeAndKnown() const;
    // A session-continue sheet that had to wait gets its turn.
    void reconsider();
    void onConnectionStateChanged();
    void onSessionLimitChanged();
    QCoro::Task<void> continueFree();
    // maybeShow without waiting; any error is logged here.
    void showAdDetached(AdTrigger trigger);
    static QCoro::Task<void> guardedShow(QPointer<AdGateNotifier> gate, AdTrigger trigger);

    AccountState *m_account = nullptr;
    MonetizationState *m_monetization = nullptr;
    SessionLimitController *m_limit = nullptr;
    ConnectionNotifier *m_connection = nullptr;
    AdSurface *m_surface = nullptr;
    Clock *m_clock = nullptr;
    UrlLauncher *m_urls = nullptr;

    bool m_adsInitialised = false;
    std::optional<QDateTime> m_backgroundedAt;
    Sheet m_sheet = Sheet::none;
    ConnectionNotifier::VpnConnectionState m_lastState = ConnectionNotifier::VpnConnectionState::disconnected;
    bool m_lastAwaiting = false;
    bool m_reconsiderQueued = false;
};

} // namespace selu
