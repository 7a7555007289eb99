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
// file, has the setup and teardown scripts run with administrator rights,
// remembers whether the tunnel is up and reads its counters. Every public
// call is made on the main thread; start and stop work runs on a background
// pool and every completion runs on the main thread.
class TunnelManager final {
    Q_DISABLE_COPY_MOVE(TunnelManager)
public:
    // Receives nothing on success, else the failure.
    using Completion = std::function<void(const std::optional<TunnelFailure> &)>;

    // Completions are posted to the thread that constructs the manager.
    explicit TunnelManager(std::unique_ptr<TunnelBackend> backend);
    // Waits for running background work; its completions are dropped.
    ~TunnelManager();

    // The process-wide manager on the native back end, created on first use
    // and never destroyed.
    static TunnelManager &shared();

    // Completes at once (inside the call) with alreadyConnected when the
    // tunnel is up; otherwise parses, writes the file and runs the setup in
    // the background and completes later.
    void startTunnel(QString config, Completion completion);

    // Never fails: completes at once when not connected, otherwise after the
    // teardown attempt, which always leaves the manager disconnected.
    void stopTunnel(Completion completion);

    // False without asking the system when not connected; otherwise whether
    // the WireGuard side still runs, clearing the connected flag when not.
    bool getStatus();

    // The tunnel's byte counters, or nothing when not connected or unreadable.
    std::optional<TransferReading> currentTransfer();

    [[nodiscard]] bool isConnected() const { return m_connected.load(); }
    [[nodiscard]] std::optional<QString> configPath() const;

    // Waits up to `msecs` (-1: forever) for background work; true when idle.
    bool waitForBackgroundWork(int msecs = -1);

    [[nodiscard]] TunnelBackend &backend() { return *m_backend; }

private:
    void runStart(const QString &config, const Completion &completion);
    void runStop(const Completion &completion);
    void complete(const Completion &completion, std::optional<TunnelFailure> outcome);

    std::unique_ptr<TunnelBackend> m_backend;
    std::unique_ptr<QObject> m_mainThreadContext;
    QThreadPool m_pool;
    std::atomic<bool> m_connected{false};
    mutable QMutex m_pathMutex;
    std::optional<QString> m_configPath;
};

} // namespace selu::host
