/*
 * Decides how the tunnel's phase changes and what the host must do about it, as a table of nested
 * switches: phase outside, event inside. step() only computes a result from its arguments; apply()
 * runs it on the stored phase and keeps the outcome. The kill switch is passed with each event and
 * not remembered, so its value at that moment picks the branch. Where a step sets askHost, the
 * phase is provisional until the host's answer comes in as hostBlocks or hostHoldsNoBlock.
 */
#include "tunnel_move_rule.h"

namespace selu {

namespace {
using P = TunnelPhase;
using E = TunnelEvent;
using H = HostAction;

// The defaults describe a plain phase change that asks nothing of the host.
constexpr TunnelStep to(P next, H host = H::none, bool askHost = false)
{
    return TunnelStep{next, host, askHost};
}
} // namespace

std::optional<TunnelStep> TunnelMoveRule::step(TunnelPhase phase, TunnelEvent event, bool killSwitch)
{
    switch (phase) {
    case P::down:
        switch (event) {
        // The stop first clears what an earlier run or attempt left; a block
        // the host may still hold stays while the switch is on.
        case E::connect:
            return to(P::starting, killSwitch ? H::stopKeepingBlock : H::stopLiftingBlock);
        // Follows a failed start: with the switch on, attemptFailed leads from starting to down
        // and asks the host, and this answer leads on to blocked. The opposite answer falls to the
        // default and the phase stays down.
        case E::hostBlocks:
            return to(P::blocked);
        default:
            return std::nullopt;
        }
    case P::starting:
        switch (event) {
        case E::tunnelUp:
            return to(P::up);
        // The host keeps a block only with the switch on: ask whether it does.
        case E::attemptFailed:
            return killSwitch ? to(P::down, H::none, true) : to(P::down);
        case E::userDisconnect:
            return to(P::down, H::stopLiftingBlock);
        default:
            return std::nullopt;
        }
    case P::up:
        switch (event) {
        // The block is kept even with the switch off, so nothing leaks between the two tunnels;
        // the switch matters only if the move fails.
        case E::move:
            return to(P::moving, H::stopKeepingBlock);
        // The phase is capHeld in both cases, so it does not by itself prove that a block is held.
        case E::capEnded:
            return to(P::capHeld, killSwitch ? H::stopKeepingBlock : H::stopLiftingBlock);
        case E::tunnelLost:
            // With the switch on, blocked is assumed first; hostHoldsNoBlock then corrects it to
            // down.
            return killSwitch ? to(P::blocked, H::stopKeepingBlock, true) : to(P::down, H::stopLiftingBlock);
        case E::userDisconnect:
            return to(P::down, H::stopLiftingBlock);
        case E::firewallChanged:
        // The tunnel keeps running: only the rules around it change, so the phase is the same
        // before and after.
        case E::killSwitchOff:
            return to(P::up, H::setFirewall);
        default:
            return std::nullopt;
        }
    case P::moving:
        switch (event) {
        case E::tunnelUp:
            return to(P::up);
        case E::attemptFailed:
            // With the switch off the block must be released here, because the stop that began the
            // move kept it.
            return killSwitch ? to(P::blocked, H::none, true) : to(P::down, H::releaseBlock);
        case E::userDisconnect:
            return to(P::down, H::stopLiftingBlock);
        default:
            // The switch turned off meanwhile decides when the move ends.
            return std::nullopt;
        }
    case P::capHeld:
        switch (event) {
        case E::connect:
            // Goes to moving and not to starting, since a block may be held: a failure then ends
            // in blocked while the switch is on.
            return to(P::moving, H::stopKeepingBlock);
        case E::choiceDismissed:
            // If the switch was off when the cap ended and was turned on since, no block was kept;
            // asking the host finds that out and leads through blocked to down. With the switch
            // off, the cap's stop has already lifted it.
            return killSwitch ? to(P::blocked, H::none, true) : to(P::down);
        case E::userDisconnect:
        case E::killSwitchOff:
        case E::signedOut:
            // No tunnel is left to stop, so the block alone is released.
            return to(P::down, H::releaseBlock);
        default:
            return std::nullopt;
        }
    case P::blocked:
        switch (event) {
        case E::connect:
            return to(P::moving, H::stopKeepingBlock);
        case E::userDisconnect:
        case E::killSwitchOff:
        case E::signedOut:
            return to(P::down, H::releaseBlock);
        // The host's answer wins over the assumed block, so there is nothing to release.
        case E::hostHoldsNoBlock:
            return to(P::down);
        default:
            return std::nullopt;
        }
    }
    // Reached only by a value outside the enumerators. Leaving out a default lets compilers warn
    // about a phase not handled above.
    return std::nullopt;
}

TunnelStep TunnelMoveRule::apply(TunnelEvent event, bool killSwitch)
{
    const std::optional<TunnelStep> taken = step(m_phase, event, killSwitch);
    // An ignored event and a firewall change while up both return the phase unchanged; tell them
    // apart by `host`, not by `next`.
    if (!taken)
        return to(m_phase);
    m_phase = taken->next;
    return *taken;
}

QString TunnelMoveRule::nameOf(TunnelPhase phase)
{
    switch (phase) {
    case P::down:
        return QStringLiteral("down");
    case P::starting:
        return QStringLiteral("starting");
    case P::up:
        return QStringLiteral("up");
    case P::moving:
        return QStringLiteral("moving");
    case P::capHeld:
        return QStringLiteral("capHeld");
    case P::blocked:
        return QStringLiteral("blocked");
    }
    return {};
}

QString TunnelMoveRule::nameOf(TunnelEvent event)
{
    switch (event) {
    case E::connect:
        return QStringLiteral("connect");
    case E::move:
        return QStringLiteral("move");
    case E::tunnelUp:
        return QStringLiteral("tunnelUp");
    case E::attemptFailed:
        return QStringLiteral("attemptFailed");
    case E::capEnded:
        return QStringLiteral("capEnded");
    case E::choiceDismissed:
        return QStringLiteral("choiceDismissed");
    case E::tunnelLost:
        return QStringLiteral("tunnelLost");
    case E::userDisconnect:
        return QStringLiteral("userDisconnect");
    case E::killSwitchOff:
        return QStringLiteral("killSwitchOff");
    case E::signedOut:
        return QStringLiteral("signedOut");
    case E::firewallChanged:
        return QStringLiteral("firewallChanged");
    case E::hostBlocks:
        return QStringLiteral("hostBlocks");
    case E::hostHoldsNoBlock:
        return QStringLiteral("hostHoldsNoBlock");
    }
    return {};
}

QString TunnelMoveRule::nameOf(HostAction action)
{
    switch (action) {
    case H::none:
        return QStringLiteral("none");
    case H::stopKeepingBlock:
        return QStringLiteral("stopKeepingBlock");
    case H::stopLiftingBlock:
        return QStringLiteral("stopLiftingBlock");
    case H::releaseBlock:
        return QStringLiteral("releaseBlock");
    case H::setFirewall:
        return QStringLiteral("setFirewall");
    }
    return {};
}

} // namespace selu
