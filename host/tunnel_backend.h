#pragma once

#include "tunnel_config.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace selu::host {

// Bytes received and sent on the tunnel interface since it was created, and
// the latest handshake with the peer in seconds since the epoch (0: none yet;
// nothing when it could not be read).
struct TransferReading {
    qint64 rx = 0;
    qint64 tx = 0;
    std::optional<qint64> lastHandshake = std::nullopt;
    friend bool operator==(const TransferReading &, const TransferReading &) = default;
};

enum class Platform { MacOS, Linux };

// The firewall that keeps traffic off the physical link while a tunnel is
// wanted: only the tunnel, loopback, the WireGuard flow to the endpoint, the
// services below, DHCP and neighbour discovery pass. It holds while a full
// tunnel (a default route in AllowedIPs) is up, whatever `enabled` says, so a
// route pushed by the local network cannot pull traffic out; `enabled` (the
// kill switch) decides whether it stays once the tunnel is gone.
struct KillSwitchSettings {
    bool enabled = false;
    // "ADDRESS:PORT" (IPv6 in brackets) reached over TCP while blocking: the
    // backend's API, so that the app can reconnect. IP literals only.
    QStringList allowedServices;
    // The private, link-local and unique-local ranges (and mDNS and SSDP)
    // pass on the physical link: printers and file shares stay reachable.
    bool allowLocalNetwork = false;
    friend bool operator==(const KillSwitchSettings &, const KillSwitchSettings &) = default;
};

// Whether `service` is an "ADDRESS:PORT" the block may let through.
[[nodiscard]] bool isAllowedServiceLiteral(const QString &service);
// The allowed services of `killSwitch` that may reach a firewall rule: the
// checked literals, in order; nothing else can enter the rules' text.
[[nodiscard]] QStringList checkedAllowedServices(const KillSwitchSettings &killSwitch);

[[nodiscard]] Platform nativePlatform();

// How much of a setup a teardown takes away; both platforms' scripts take
// the same three.
enum class TeardownKind {
    everything, // the tunnel and our firewall
    keepBlock,  // the tunnel; the firewall's block stays (the tunnel died, or is being moved)
    blockOnly,  // the kill switch's block alone; a running tunnel stays
};

// What an earlier run of the program (or a tunnel that died) left on the system.
enum class Leftovers {
    none,  // the network is as the system keeps it
    stale, // routes, DNS or records of a tunnel that no longer runs
    live,  // a tunnel that still runs, with everything its setup changed
};

// The platform half of the tunnel manager: how the tunnel is brought up and
// down with administrator rights, and how it is observed. The manager owns the
// flow (checks, the connected flag, threads); a back end only runs what its
// platform's script builders write and reads the state they leave. Every
// member is pure, the firewall's too: a platform without a firewall cannot
// compile with a kill switch that never blocks. Every call but
// privateDirectory comes from a background thread, one privileged run at a time.
class TunnelBackend {
public:
    virtual ~TunnelBackend() = default;

    [[nodiscard]] virtual Platform platform() const = 0;

    // Where the WireGuard file and the script live: a directory only this user
    // can enter. With `create`, it is made when missing (throws TunnelFailure).
    [[nodiscard]] virtual QString privateDirectory(bool create) const = 0;

    // The text the manager writes to the private WireGuard file for a
    // configuration whose values passed the checks.
    [[nodiscard]] virtual QString wireGuardFile(const QString &config, const TunnelSettings &settings) const = 0;

    // Brings the tunnel up as administrator from `settings` (configPath names
    // the file written above), first removing whatever an earlier run left,
    // with the firewall `killSwitch` asks for in place before any route
    // changes (or, when neither the kill switch nor a full tunnel wants one,
    // with no firewall of ours left). Blocks until done: true when the tunnel
    // is up, false when the setup failed (having undone its own changes).
    // Throws TunnelFailure with userCancelled when the prompt was dismissed,
    // or a system error when the runner cannot be launched or a file cannot
    // be written.
    virtual bool runSetupWithKillSwitch(const TunnelSettings &settings, const KillSwitchSettings &killSwitch) = 0;

    // What a setup can do before its configuration is known, done while the
    // backend's answer is on its way: leftovers removed and the interface made
    // (no peer, address or route: it carries nothing), held until
    // runSetupWithKillSwitch continues on it or dropPreparedTunnel takes it
    // down. True when prepared; false when this platform prepares nothing
    // ahead or the preparation failed (the setup then starts afresh, and says
    // what fails). Throws TunnelFailure with userCancelled when the prompt
    // was dismissed.
    virtual bool prepareTunnel() = 0;

    // Takes a prepared interface down again; nothing when none is held. The
    // firewall stays as it is. Never throws.
    virtual void dropPreparedTunnel() = 0;

    // The setup without the kill switch.
    bool runSetup(const TunnelSettings &settings) { return runSetupWithKillSwitch(settings, {}); }

    // Takes down the tunnel and everything a setup changed (routes, DNS,
    // records, the firewall), whatever state it is in. Outcomes as for
    // runSetupWithKillSwitch.
    virtual bool runTeardown() = 0;

    // Takes the tunnel down like runTeardown but leaves the firewall's block
    // in place: the tunnel died while the user still wants it, or the app
    // moves it to another server.
    virtual bool runTeardownKeepingBlock() = 0;

    // Removes the kill switch's block alone (the tunnel, if up, stays, and
    // so does the guard of a running full tunnel).
    virtual bool releaseBlock() = 0;

    // Puts the firewall of the running tunnel in the form `killSwitch` asks
    // for at once (the guard of a full tunnel, the block of the kill switch,
    // the local network let through or not) and records whether the block is
    // to stay when the tunnel goes. Outcomes as for runSetup.
    virtual bool applyFirewall(const KillSwitchSettings &killSwitch) = 0;

    // Whether the kill switch's block is in place. Never throws.
    virtual bool isBlockInPlace() = 0;

    // Whether the block is all that is left of a tunnel (nothing to take
    // down while it is to stay). Never throws.
    virtual bool hasOnlyBlockLeft() = 0;

    // Whether the tunnel's WireGuard side still runs. Never throws.
    virtual bool isTunnelAlive() = 0;

    // The tunnel interface's counters, or nothing. Never throws.
    virtual std::optional<TransferReading> readTransfer() = 0;

    // What an earlier run left, read without administrator rights. Never throws.
    virtual Leftovers inspectLeftovers() = 0;
};

// The one place that picks a back end.
[[nodiscard]] std::unique_ptr<TunnelBackend> createTunnelBackend(Platform platform = nativePlatform());

// A tool location from the environment variable `name`, else `fallback`.
// Only builds made with tool overrides (development and tests) read the
// variable; a release build always gives `fallback`. Name the variable with
// SELU_OVERRIDE_NAME, so that a release build does not even hold its name.
[[nodiscard]] QString toolFromEnvironment(const char *name, const QString &fallback);
#ifdef SELU_TOOL_OVERRIDES
#define SELU_OVERRIDE_NAME(name) name
#else
#define SELU_OVERRIDE_NAME(name) nullptr
#endif

} // namespace selu::host
