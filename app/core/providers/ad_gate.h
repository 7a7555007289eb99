#pragma once

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>

namespace selu {

class AdFrequencyService;
class AdService;
class AdSurface;
class AccountState;
class ConnectionNotifier;
class MonetizationState;
class SessionLimitController;
class StateContainer;
struct RemoteAdConfig;

// The moments at which the free tier may show an interstitial, in order.
enum class AdTrigger {
    disconnect,     // a connection ended
    returnHome,     // the user switched back to the Home tab
    sessionExpired, // a capped free session goes on after the user chose to continue free
    resume,         // the app came back from the background, after the soft paywall
};

// The one decision point for every interstitial. Screens name the moment; the
// gate checks the account, the configuration, the placement, consent, the
// run's budget and the stored history, and only then shows a loaded ad.
// On top of that it never shows one while a connection is starting, stopping
// or moving to another tunnel, while the app quits, while the session cap is
// ending a session or awaiting the user's choice, while a monetization sheet
// or another ad is up, or while the window is not on screen; these, the
// account and the configuration are checked again just before showing.
class AdGateNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdGateNotifier)
public:
    // At most this many gate-counted interstitials per run.
    static constexpr int kPerRunBudget = 3;
    // The share of returns to the Home tab that go on to the gate.
    static constexpr double kReturnHomeProbability = 0.25;

    struct Dependencies {
        AccountState &account;
        MonetizationState &monetization;
        AdService &ads;
        AdFrequencyService &frequency;
        ConnectionNotifier &connection;
        SessionLimitController &sessionLimit;
        AdSurface &surface;
    };

    // `random` gives uniform numbers in [0, 1); a fresh generator when empty.
    explicit AdGateNotifier(Dependencies deps, std::function<double()> random = {}, QObject *parent = nullptr);
    static std::unique_ptr<AdGateNotifier> create(StateContainer &container);

    // The whole decision, showing nothing.
    QCoro::Task<bool> canShow(AdTrigger trigger);
    // Decides and, when allowed, shows an interstitial; ends once the
    // decision and its record are done. Never throws.
    QCoro::Task<void> maybeShow(AdTrigger trigger);

    // Gate-counted interstitials shown in this run.
    [[nodiscard]] int shownThisRun() const noexcept { return m_shownThisRun; }

Q_SIGNALS:
    // An interstitial was shown for `trigger` (an AdTrigger).
    void shown(int trigger);

private:
    // The account is known, neither on a premium plan nor treated as premium
    // from its stored plan, and the configuration has ads and this placement on.
    [[nodiscard]] bool accountAndConfigAllow(AdTrigger trigger, const RemoteAdConfig &config) const;
    // Nothing else on screen or under way forbids an ad right now.
    [[nodiscard]] bool momentAllows() const;

    Dependencies m_deps;
    std::function<double()> m_random;
    int m_shownThisRun = 0;
};

} // namespace selu
