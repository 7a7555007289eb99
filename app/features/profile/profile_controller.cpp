/*
 * Derives the profile screen's texts and flags on demand from the shared providers and keeps no
 * copy of its own. Binding the container connects each source to the single changed() signal, upon
 * which QML reads the getters again. Until then the getters answer with fallbacks such as
 * "loading" or "Free User". The label helpers are static and work from their arguments alone,
 * while the actions go back through the container to the account state or the URL launcher.
 */
#include "profile_controller.h"

#include "core/config/app_config.h"
#include "core/models/plan_tier.h"
#include "core/platform/url_launcher.h"
#include "core/providers/account_state.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcProfile, "selu.profile")

namespace selu {

ProfileController::ProfileController(QObject *parent)
    : ContainerBound(parent)
{
}

void ProfileController::attached(StateContainer &container)
{
    connect(&container.get<AuthStateNotifier>(), &Cell::changed, this, &ProfileController::changed);
    auto &account = container.get<AccountState>();
    connect(&account, &AccountState::unclaimedPremiumChanged, this, &ProfileController::changed);
    connect(&account, &AccountState::unclaimedPremiumDismissedChanged, this, &ProfileController::changed);
    connect(&container.get<ConnectionNotifier>(), &ConnectionNotifier::connectionStateChanged, this,
            &ProfileController::changed);
    connect(&container.get<SessionLimitController>(), &SessionLimitController::sessionRemainingChanged, this,
            &ProfileController::changed);
    // Bindings read before this point hold the unbound fallbacks; this makes them read the real
    // state even if no source changes.
    Q_EMIT changed();
}

QString ProfileController::view() const
{
    return container() ? container()->get<AuthStateNotifier>().screenView() : QStringLiteral("loading");
}

QString ProfileController::errorText() const
{
    return container() ? container()->get<AuthStateNotifier>().errorText() : QString();
}

bool ProfileController::showSignIn() const
{
    if (!container())
        return false;
    const auto &value = container()->get<AuthStateNotifier>().value();
    // Both tests are needed: a signed-out value alone does not bring up the invitation while the
    // view is "loading" or "error".
    return view() == QLatin1String("value") && value && !value->isAuthenticated;
}

bool ProfileController::showUnclaimed() const
{
    if (!container())
        return false;
    const auto &account = container()->get<AccountState>();
    return !account.unclaimedPremiumDismissed() && account.unclaimedPremium();
}

// Tells two cases apart: nobody signed in gives "Free User", while a signed-in account with a
// missing or empty name gives "User".
QString ProfileController::name() const
{
    if (!container())
        return QStringLiteral("Free User");
    const auto &value = container()->get<AuthStateNotifier>().value();
    if (!value || !value->isAuthenticated)
        return QStringLiteral("Free User");
    const QString n = value->name.value_or(QString());
    return n.isEmpty() ? QStringLiteral("User") : n;
}

QString ProfileController::initial() const
{
    // Follows the header name with its fallbacks, so a signed-out profile shows "F" and a
    // signed-in one without a name shows "U".
    const QString n = name();
    return n.isEmpty() ? QStringLiteral("U") : n.left(1).toUpper();
}

bool ProfileController::premium() const
{
    if (!container())
        return false;
    const auto &value = container()->get<AuthStateNotifier>().value();
    return value && PlanTier::fromString(value->plan) == PlanTier::Premium;
}

QString ProfileController::detailLine() const
{
    if (premium()) {
        // Dereferenced without checks because premium() is true only when there is a container and
        // the account state holds a value. Keep this inside that branch.
        const auto &value = *container()->get<AuthStateNotifier>().value();
        if (value.email && !value.email->isEmpty())
            return *value.email;
        return value.phone.value_or(QString());
    }
    return freeStatusLine(connected(), remainingMs());
}

bool ProfileController::remainingShown() const
{
    // Without a connection freeStatusLine() ignores the remaining time, so this is true exactly
    // when that line would name a time.
    return connected() && remainingMs().has_value();
}

QString ProfileController::freeNote() const
{
    // Stays empty when unbound or when no account value is held; sessionMinutes() then falls back
    // to the default cap.
    std::optional<qint64> cap;
    if (container()) {
        if (const auto &value = container()->get<AuthStateNotifier>().value())
            cap = value->sessionCapMinutes;
    }
    return freeNoteFor(sessionMinutes(cap));
}

// Unlike name(), this does not look at isAuthenticated: any held value with a name shows it, and
// everything else gives "User".
QString ProfileController::infoName() const
{
    if (!container())
        return QStringLiteral("User");
    const auto &value = container()->get<AuthStateNotifier>().value();
    const QString n = value ? value->name.value_or(QString()) : QString();
    return n.isEmpty() ? QStringLiteral("User") : n;
}

// True in exactly the cases where infoContact() returns the e-mail rather than the phone or the
// dash, so the two conditions must change together.
bool ProfileController::infoHasEmail() const
{
    if (!container())
        return false;
    const auto &value = container()->get<AuthStateNotifier>().value();
    return value && value->email && !value->email->isEmpty();
}

QString ProfileController::infoContact() const
{
    if (!container())
        return QStringLiteral("-");
    const auto &value = container()->get<AuthStateNotifier>().value();
    if (!value)
        return QStringLiteral("-");
    if (value->email && !value->email->isEmpty())
        return *value->email;
    const QString phone = value->phone.value_or(QString());
    return phone.isEmpty() ? QStringLiteral("-") : phone;
}

QString ProfileController::planLabel() const
{
    // The branches differ in type, so the result is a temporary optional holding a copy; binding
    // it to a const reference keeps it alive to the end of the function.
    const auto &value = container() ? container()->get<AuthStateNotifier>().value() : std::nullopt;
    const QString plan = value ? value->plan.value_or(QString()) : QString();
    return plan.isEmpty() ? QStringLiteral("FREE") : plan.toUpper();
}

QString ProfileController::devicesAllowed() const
{
    const auto &value = container() ? container()->get<AuthStateNotifier>().value() : std::nullopt;
    // An account without a device limit, or no account value at all, counts as one device.
    return QString::number(value && value->maxDevices ? *value->maxDevices : 1);
}

QString ProfileController::accountSubtitle()
{
    return QStringLiteral("Manage your account at ") + AppConfig::webBaseUrl();
}

QString ProfileController::remainingLabel(qint64 remainingMs)
{
    // Negative time is clamped to 0 and part seconds are dropped: 45,900 ms gives "45s" and -500
    // ms gives "0s".
    const qint64 seconds = std::max<qint64>(0, remainingMs) / 1000;
    if (remainingMs < 60'000)
        return QStringLiteral("%1s").arg(seconds);
    // Adding 59 before the integer division rounds up: 60 s gives 119 / 60 = 1, and 61 s gives 120
    // / 60 = 2.
    return QStringLiteral("%1 min").arg((seconds + 59) / 60);
}

QString ProfileController::freeStatusLine(bool connected, std::optional<qint64> remainingMs)
{
    if (!connected)
        return QStringLiteral("Ad-supported · connect to start a free session");
    // Connected but with no remaining time known: the line confirms the session without naming a
    // duration.
    if (!remainingMs)
        return QStringLiteral("Free session active");
    return remainingLabel(*remainingMs) + QStringLiteral(" of free session left");
}

qint64 ProfileController::sessionMinutes(std::optional<qint64> accountCapMinutes)
{
    // A cap of 0 or below is treated like a missing one, so the note never promises a session of
    // no length.
    if (accountCapMinutes && *accountCapMinutes >= 1)
        return *accountCapMinutes;
    return SessionLimitController::kDefaultCapMinutes;
}

QString ProfileController::freeNoteFor(qint64 minutes)
{
    return QStringLiteral("Free is ad-supported — sessions run ~%1 min, then a quick ad keeps you going. "
                          "Premium removes limits & ads.")
        .arg(minutes);
}

bool ProfileController::connected() const
{
    // Any state other than connected, including one on the way there, counts as not connected.
    return container()
        && container()->get<ConnectionNotifier>().connectionState() == VpnConnectionState::connected;
}

std::optional<qint64> ProfileController::remainingMs() const
{
    if (!container())
        return std::nullopt;
    const auto remaining = container()->get<SessionLimitController>().sessionRemaining();
    if (!remaining)
        return std::nullopt;
    // The count is passed on unscaled as milliseconds, the unit remainingLabel() divides by 1000;
    // a duration type with another tick would need a cast first.
    return static_cast<qint64>(remaining->count());
}

void ProfileController::dismissUnclaimed()
{
    if (container())
        container()->get<AccountState>().dismissUnclaimedPremium();
}

void ProfileController::open(const QString &url)
{
    // The launcher's result is dropped, so a link that fails to open is not reported to the
    // screen.
    if (container())
        container()->get<UrlLauncher>().openExternal(QUrl(url));
}

void ProfileController::openUpgrade()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/buy"));
}

void ProfileController::openAccount()
{
    open(AppConfig::webBaseUrl() + QStringLiteral("/account"));
}

void ProfileController::openFaq()
{
    open(ApiConfig::faqUrl());
}

void ProfileController::contactSupport()
{
    // Takes the same route as the web links; the mailto scheme leaves the choice of mail program
    // to the platform.
    open(QStringLiteral("mailto:") + AppConfig::supportEmail());
}

} // namespace selu
