/*
 * Turns host reports and changes of settings or account into tunnel events, and carries out what
 * the rule answers. An event passes through note(), which moves the phase; settle() then performs
 * the host call, asks the host if needed, and publish() updates the blocking flag. A separate
 * timer chain polls the tunnel's status and signals a loss. The host calls are coroutines that
 * this object may not outlive, so each checks a QPointer before touching members again.
 */
#include "tunnel_watch.h"

#include "account_view.h"
#include "cells.h"
#include "core/platform/clock.h"
#include "core/services/tunnel_service.h"
#include "settings_notifier.h"

#include <QLoggingCategory>
#include <QPointer>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcTunnelWatch, "selu.connection.watch")

} // namespace

TunnelWatch::TunnelWatch(TunnelService &tunnel, SettingsNotifier &settings, AccountView &account, Clock &clock,
                         qint64 statusPollMs, QObject *parent)
    : QObject(parent)
    , m_tunnel(tunnel)
    , m_settings(settings)
    , m_account(account)
    , m_clock(clock)
    , m_statusPollMs(statusPollMs)
{
    // Taken before connecting, so the first change is compared with the state at the start.
    m_lastKillSwitch = m_settings.killSwitch();
    m_lastSignedIn = m_account.isSignedIn();
    connect(&m_settings, &SettingsNotifier::killSwitchChanged, this, &TunnelWatch::onKillSwitchChanged);
    connect(&m_settings, &SettingsNotifier::allowLocalNetworkChanged, this, &TunnelWatch::onAllowLocalNetworkChanged);
    connect(&m_account, &Cell::changed, this, &TunnelWatch::onAccountChanged);
}

TunnelWatch::~TunnelWatch()
{
    stopPolling();
}

TunnelStep TunnelWatch::note(TunnelEvent event)
{
    // Read first, because apply() overwrites it. This function does not publish: the caller has to
    // settle the step or publish itself.
    const TunnelPhase before = m_rule.phase();
    const TunnelStep step = m_rule.apply(event, m_settings.killSwitch());
    if (step.next != before)
        qCDebug(lcTunnelWatch).noquote() << "TunnelWatch:" << TunnelMoveRule::nameOf(before) << "--"
                                         << TunnelMoveRule::nameOf(event) << "->" << TunnelMoveRule::nameOf(step.next)
                                         << TunnelMoveRule::nameOf(step.host);
    return step;
}

// The step is taken by value, so the coroutine has its own copy across the awaits.
QCoro::Task<void> TunnelWatch::settle(TunnelStep step)
{
    QPointer<TunnelWatch> self(this);
    try {
        switch (step.host) {
        case HostAction::releaseBlock:
            co_await m_tunnel.releaseKillSwitch();
            break;
        case HostAction::setFirewall:
            co_await m_tunnel.setFirewall(m_settings.killSwitch(), m_settings.allowLocalNetwork());
            break;
        case HostAction::none:
        case HostAction::stopKeepingBlock:
        case HostAction::stopLiftingBlock:
            break; // stops are the controller's
        }
    } catch (...) {
        if (!self)
            co_return;
        // The failure is logged and the phase already taken stands; the question to the host or
        // the publishing still follows.
        qCWarning(lcTunnelWatch).noquote() << "TunnelWatch:" << TunnelMoveRule::nameOf(step.host)
                                           << "failed:" << describeException(std::current_exception());
    }
    if (!self)
        co_return;
    // checkHost() publishes once the answer is in, so this path does not announce an assumed block
    // that the host then denies.
    if (step.askHost) {
        co_await checkHost();
        co_return;
    }
    publish();
}

QCoro::Task<void> TunnelWatch::checkHost()
{
    QPointer<TunnelWatch> self(this);
    bool blocks = false;
    try {
        blocks = co_await m_tunnel.killSwitchBlocking();
    } catch (...) {
        // A host that cannot say holds no block of ours.
    }
    if (!self)
        co_return;
    // Ignored where it means nothing (a connect began meanwhile).
    note(blocks ? TunnelEvent::hostBlocks : TunnelEvent::hostHoldsNoBlock);
    publish();
}

void TunnelWatch::tunnelUp(bool killSwitch, bool allowLocalNetwork)
{
    // Comes first because the rule ignores firewall events until the phase is up. If the tunnel
    // was started with the switch on and the user turned it off meanwhile, killSwitchOff had no
    // effect then; the comparison below sees true against false and sends the current settings.
    note(TunnelEvent::tunnelUp);
    publish();
    // Changed while the tunnel was starting: the host learns it now.
    if (killSwitch != m_settings.killSwitch() || allowLocalNetwork != m_settings.allowLocalNetwork())
        (void)follow(TunnelEvent::firewallChanged); // detached; catches everything
}

void TunnelWatch::publish()
{
    const bool blocking = m_rule.showsBanner();
    if (blocking == m_blocking)
        return;
    m_blocking = blocking;
    Q_EMIT blockingChanged();
}

// --- Status poll -------------------------------------------------------------

void TunnelWatch::startPolling()
{
    // Ends any earlier chain, so two never run side by side.
    stopPolling();
    schedulePoll();
}

void TunnelWatch::stopPolling()
{
    // Cancelling the timer cannot reach a status call already awaited. A poll begun in generation
    // 4 finds 5 on its return and drops its answer.
    ++m_pollGeneration;
    if (m_pollTimer) {
        m_clock.cancel(m_pollTimer);
        m_pollTimer = 0;
    }
}

void TunnelWatch::schedulePoll()
{
    const quint64 generation = m_pollGeneration;
    // Each schedule leads to one poll, and the next is set only after an answer, so a slow host
    // does not make polls pile up.
    m_pollTimer = m_clock.schedule(m_statusPollMs, this, [this, generation] {
        // The timer has fired; zero keeps stopPolling() from cancelling a spent id.
        m_pollTimer = 0;
        (void)poll(generation); // detached; catches everything
    });
}

QCoro::Task<void> TunnelWatch::poll(quint64 generation)
{
    QPointer<TunnelWatch> self(this);
    bool up = true;
    try {
        up = co_await m_tunnel.status();
    } catch (...) {
        // No answer is no news: only the host saying "down" ends the connection.
    }
    // The pointer is tested first, since reading m_pollGeneration needs a living object.
    if (!self || generation != m_pollGeneration)
        co_return;
    if (up) {
        schedulePoll();
        co_return;
    }
    qCWarning(lcTunnelWatch) << "Connection lost: the host reports the tunnel down";
    // Closes this chain before the signal, so a slot may call startPolling() at once. The rule's
    // phase is not changed here.
    ++m_pollGeneration;
    Q_EMIT tunnelLost();
}

// --- What the user changes -----------------------------------------------------

void TunnelWatch::onKillSwitchChanged()
{
    const bool killSwitch = m_settings.killSwitch();
    // Only on to off counts as killSwitchOff, which releases a held block; turning it on is a
    // firewall change, which matters only while the tunnel is up.
    const bool turnedOff = m_lastKillSwitch && !killSwitch;
    m_lastKillSwitch = killSwitch;
    (void)follow(turnedOff ? TunnelEvent::killSwitchOff : TunnelEvent::firewallChanged); // detached
}

void TunnelWatch::onAllowLocalNetworkChanged()
{
    (void)follow(TunnelEvent::firewallChanged); // detached; catches everything
}

void TunnelWatch::onAccountChanged()
{
    const bool signedIn = m_account.isSignedIn();
    // The cell may change for other reasons; only the step from signed in to signed out is an
    // event.
    const bool signedOut = m_lastSignedIn && !signedIn;
    m_lastSignedIn = signedIn;
    if (signedOut)
        (void)follow(TunnelEvent::signedOut); // detached; catches everything
}

QCoro::Task<void> TunnelWatch::follow(TunnelEvent event)
{
    // QCoro tasks start at once, so the phase has moved before the caller continues, even though
    // the task is detached.
    const TunnelStep step = note(event);
    // Events sent through here either ask something of the host or are ignored, so skipping
    // settle() leaves nothing unpublished.
    if (step.host != HostAction::none || step.askHost)
        co_await settle(step);
}

} // namespace selu
