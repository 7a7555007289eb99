#pragma once

#include "tunnel_config.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace selu::host {

// Bytes received and sent on the tunnel interface since it was created.
struct TransferReading {
    qint64 rx = 0;
    qint64 tx = 0;
    friend bool operator==(const TransferReading &, const TransferReading &) = default;
};

enum class Platform { MacOS, Linux };

[[nodiscard]] Platform nativePlatform();

// The platform half of the tunnel manager: how scripts are written and run
// with administrator rights, and how the tunnel is observed. The manager owns
// the flow (checks, the connected flag, threads); a back end only does what
// each call says. Run calls come from a background thread; the others from
// the main thread.
class TunnelBackend {
public:
    virtual ~TunnelBackend() = default;

    [[nodiscard]] virtual Platform platform() const = 0;

    // Where the WireGuard file and the script live: a directory only this user
    // can enter. With `create`, it is made when missing (throws TunnelFailure).
    [[nodiscard]] virtual QString privateDirectory(bool create) const = 0;

    [[nodiscard]] virtual QString buildSetupScript(const TunnelSettings &settings) const = 0;
    [[nodiscard]] virtual QString teardownScript() const = 0;

    // Runs `script` as administrator and blocks until it ends: true for exit
    // status 0, false otherwise. Throws TunnelFailure with userCancelled when
    // the prompt was dismissed, or a system error when the script cannot be
    // written or the runner cannot be launched.
    virtual bool runWithAdminPrivileges(const QString &script) = 0;

    // Whether the tunnel's WireGuard side still runs. Never throws.
    virtual bool isTunnelAlive() = 0;

    // The tunnel interface's counters, or nothing. Never throws.
    virtual std::optional<TransferReading> readTransfer() = 0;

    // Called once at start-up: reports (only) what an earlier run of the
    // program left behind, e.g. after a crash while connected.
    virtual void reportLeftovers() {}
};

// The one place that picks a back end.
[[nodiscard]] std::unique_ptr<TunnelBackend> createTunnelBackend(Platform platform = nativePlatform());

// A tool location from the environment variable `name`, else `fallback`.
[[nodiscard]] QString toolFromEnvironment(const char *name, const QString &fallback);

} // namespace selu::host
