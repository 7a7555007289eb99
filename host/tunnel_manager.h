#pragma once

#include "tunnel_backend.h"
#include "tunnel_error.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace selu::host {

// The program's single owner of the tunnel: checks and writes the WireGuard
// file, has the tunnel brought up and down with administrator rights,
// remembers whether it is up and reads its counters. Every public call is made
// on the main thread and never waits on a process there: privileged work runs
// one job at a time on a background queue (so a stop asked for during a start
// runs after it and takes down what the start brought up), status and
// counters on a second one. Every completion runs on the main thread.
//
// Besides the connected flag the manager knows whether the system holds
// leftovers: changes of an earlier run, of a tunnel that died, or of a
// teardown that could not run. A stop takes them down even when not connected;
// a start whose configuration is the one of a still running tunnel of an
// earlier run adopts that tunnel instead of setting it up again.
class TunnelManager final {
    Q_DISABLE_COPY_MOVE(TunnelManager)
public:
    // Receives nothing on success, else the failure.
    using Completion = std::function<void(const std::optional<TunnelFailure> &)>;
    using StatusCompletion = std::function<void(bool)>;
    using TransferCompletion = std::function<void(const std::optional<TransferReading> &)>;

    // Completions are posted to the thread that constructs the manager.
    explicit TunnelManager(std::unique_ptr<TunnelBackend> backend);
    // Waits for running background work; its completions are dropped.
    ~TunnelManager();

    // The process-wide manager on the native back end, created on first use
    // (looking for leftovers of an earlier run) and never destroyed.
    static TunnelManager &shared();

    // Looks for what an earlier run left (in the background, before any start
    // or stop that follows).
    void checkForLeftovers();

    // Completes at once (inside the call) with alreadyConnected when the
    // tunnel is up; otherwise checks the configuration, writes the file and
    // runs the setup in the background, completing later.
    void startTunnel(QString config, Completion completion);
    // The same behind the kill switch's block when `killSwitch.enabled`; its
    // allowed services may name hosts ("api.example.com:443"), resolved here
    // to addresses before the runner sees them.
    void startTunnel(QString config, KillSwitchSettings killSwitch, Completion completion);

    // A connect has begun and its configuration is on its way: the back end
    // brings up what does not depend on it (leftovers removed, the interface
    // made), in the background, so that the start that follows continues on
    // it. Completes at once while connected or while a tunnel of an earlier
    // run may still be adopted (nothing to prepare then); otherwise after the
    // attempt. Fails only with userCancelled (the prompt was dismissed; the
    // start that follows then fails the same way without asking again); any
    // other failure leaves the start to set up afresh and say what fails.
    void prepareTunnel(Completion completion);
    // The connect will not come (its request failed, the user gave up): a
    // prepared interface goes again. Never fails.
    void cancelPreparedTunnel(Completion completion);

    // Never fails. Completes at once when there is nothing to take down and no
    // privileged work under way; otherwise after the teardown attempt, which
    // always leaves the manager disconnected. With `keepBlock` the kill
    // switch's block stays in place (a reconnect follows, or the tunnel died).
    void stopTunnel(Completion completion);
    void stopTunnel(bool keepBlock, Completion completion);

    // The kill switch is off (switch turned off, sign-out): a held block
    // goes; a connected tunnel stays up with the guard a full tunnel keeps.
    // Never fails.
    void releaseKillSwitch(Completion completion);

    // Puts the firewall in the form `killSwitch` asks for at once (the switch
    // or "Allow local network" changed): while connected around the running
    // tunnel, remembering whether the block is to stay when it goes; while
    // not connected, a held block goes when the switch is off. Never fails.
    void updateFirewall(KillSwitchSettings killSwitch, Completion completion);

    // Whether the kill switch's block holds while no tunnel is up: the app
    // shows that the internet is blocked and offers to reconnect.
    void isBlocking(StatusCompletion completion);

    // False at once when not connected; otherwise whether the WireGuard side
    // still runs, asked in the background. When it has died, the flag drops
    // and the teardown starts (routes and DNS are put back).
    void getStatus(StatusCompletion completion);

    // The tunnel's byte counters (in the background), or nothing at once when
    // not connected.
    void currentTransfer(TransferCompletion completion);

    // The program is ending: takes down whatever is up, is being brought up
    // or was left, after any privileged work already queued.
    void shutdown();

    [[nodiscard]] bool isConnected() const { return m_connected.load(); }
    // Whether there are changes on the system that no connected tunnel owns.
    [[nodiscard]] bool hasLeftovers() const { return m_leftovers.load(); }
    [[nodiscard]] std::optional<QString> configPath() const;

    // Waits up to `msecs` (-1: forever) for background work; true when idle.
    bool waitForBackgroundWork(int msecs = -1);

    [[nodiscard]] TunnelBackend &backend() { return *m_backend; }

private:
    void queuePrivileged(std::function<void()> job);
    void runStart(const QString &config, const KillSwitchSettings &killSwitch, const Completion &completion);
    void runStop(bool keepBlock, const Completion &completion);
    // On the privileged queue: takes down a prepared interface, if any.
    void dropPrepared();
    // Notes what the running tunnel was set up from, for a later start of the program.
    void recordFingerprint(const QString &config, const KillSwitchSettings &firewall);
    // On the privileged queue: the firewall as `killSwitch` asks (see updateFirewall).
    void runFirewallUpdate(const KillSwitchSettings &killSwitch);
    // Whether `config` is the configuration of the still running tunnel of an
    // earlier run, by the record (`recorded`) that run left.
    bool canAdopt(const QString &config, const QByteArray &recorded);
    void noteLeftovers(Leftovers found, const char *when);
    void complete(const Completion &completion, std::optional<TunnelFailure> outcome);
    void post(std::function<void()> work);

    std::unique_ptr<TunnelBackend> m_backend;
    std::unique_ptr<QObject> m_mainThreadContext;
    QThreadPool m_privileged;
    QThreadPool m_observer;
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_leftovers{false};
    std::atomic<bool> m_liveLeftover{false};
    // The last start asked for the kill switch: a tunnel that dies keeps the block.
    std::atomic<bool> m_blockWanted{false};
    std::atomic<int> m_privilegedJobs{0};
    // A prepared interface is held by the back end, waiting for the start.
    std::atomic<bool> m_prepared{false};
    // The preparation's prompt was dismissed: the start that follows fails without asking again.
    std::atomic<bool> m_prepareDismissed{false};
    mutable QMutex m_pathMutex;
    std::optional<QString> m_configPath;
    // The running tunnel's configuration (privileged queue only).
    QString m_runningConfig;
    // The firewall's settings as last asked for (guarded by m_pathMutex).
    KillSwitchSettings m_lastFirewall;
    [[nodiscard]] KillSwitchSettings lastFirewall() const;
};

} // namespace selu::host
