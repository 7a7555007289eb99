#pragma once

#include <QString>

#include <optional>

namespace selu {

// Where the tunnel and the host's firewall block stand, as the app sees them.
// While a full tunnel is up the host guards it; "the block" is that guard
// kept after the tunnel went down, so nothing leaves in the clear.
enum class TunnelPhase {
    down,     // no tunnel and no block of ours
    starting, // a connect brings a tunnel up; no block was held when it began
    up,       // the tunnel carries the traffic
    moving,   // the app moves the tunnel (a switch, a reconnect, a continue after the cap):
              // the block holds from the first stop until the new tunnel is up
    capHeld,  // the free-session cap ended the tunnel; the user's choice is awaited
    blocked,  // no tunnel; the kill switch's block holds and the home screen says so
};

enum class TunnelEvent {
    connect,         // a tunnel is asked for (the user, auto-connect, a restore, "Continue free")
    move,            // the app moves the live tunnel: a server switch, the handshake watch's reconnect
    tunnelUp,        // the host answered the start
    attemptFailed,   // the configuration could not be had, or the start failed
    capEnded,        // the free-session cap took the tunnel down
    choiceDismissed, // the user left the cap's sheet without continuing
    tunnelLost,      // the host's tunnel went down by itself
    userDisconnect,  // the user's own Disconnect, or quitting
    killSwitchOff,   // the user turned the kill switch off
    signedOut,       // the user signed out
    firewallChanged, // the kill switch or "Allow local network" changed
    hostBlocks,      // the host says its block holds
    hostHoldsNoBlock // the host says nothing blocks
};

// What the app asks of the host for a step.
enum class HostAction {
    none,
    stopKeepingBlock, // "stopTunnel" with keepKillSwitch: the block stays after the tunnel
    stopLiftingBlock, // "stopTunnel" without it: tunnel and block go
    releaseBlock,     // "releaseKillSwitch"
    setFirewall,      // "setFirewall" with the current settings, around the running tunnel
};

struct TunnelStep final {
    TunnelPhase next = TunnelPhase::down;
    HostAction host = HostAction::none;
    // Then ask the host whether it blocks ("getKillSwitchBlocking") and feed the answer back.
    bool askHost = false;

    friend bool operator==(const TunnelStep &, const TunnelStep &) = default;
};

// The one rule for what a transition of the tunnel does with the host's
// block: every move of the tunnel that the app makes keeps it from its first
// stop until the new tunnel is up; a move that fails leaves it in place when
// the kill switch is on (the banner offers Reconnect and "Stop blocking") and
// lifts it when off. Only the user's Disconnect, turning the switch off and
// signing out lift a block the kill switch holds. Pure: the caller carries out
// the host actions and feeds back what happened.
class TunnelMoveRule final {
public:
    // The step for `event` in `phase` with the kill switch as given; nothing
    // when the event means nothing there (the phase stays).
    [[nodiscard]] static std::optional<TunnelStep> step(TunnelPhase phase, TunnelEvent event, bool killSwitch);

    // Takes the step from the current phase and moves to its next phase; an
    // event that means nothing here gives a step that stays and asks nothing.
    TunnelStep apply(TunnelEvent event, bool killSwitch);

    [[nodiscard]] TunnelPhase phase() const noexcept { return m_phase; }
    // The home screen's kill-switch banner shows.
    [[nodiscard]] bool showsBanner() const noexcept { return m_phase == TunnelPhase::blocked; }
    // A block of ours may hold while no tunnel is up.
    [[nodiscard]] bool mayHoldBlock() const noexcept
    {
        return m_phase == TunnelPhase::blocked || m_phase == TunnelPhase::capHeld || m_phase == TunnelPhase::moving;
    }

    [[nodiscard]] static QString nameOf(TunnelPhase phase);
    [[nodiscard]] static QString nameOf(TunnelEvent event);
    [[nodiscard]] static QString nameOf(HostAction action);

private:
    TunnelPhase m_phase = TunnelPhase::down;
};

} // namespace selu
