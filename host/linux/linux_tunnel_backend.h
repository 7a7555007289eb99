#pragma once

#include "../tunnel_backend.h"
#include "../script_runner.h"
#include "linux_scripts.h"

#include <QProcessEnvironment>
#include <QString>

#include <memory>

namespace selu::host {

// Where the Linux back end finds its tools and keeps its state: the scripts'
// places, the program's own folder and the runner. The defaults are the
// system's; tests point the directories into a sandbox and the interface at
// a name of their own.
struct LinuxBackendOptions : LinuxScriptPlaces {
    QString sysClassNet = QStringLiteral("/sys/class/net");
    QString privateBase; // the user's runtime directory, else the temporary directory
    QString pkexec;      // SELU_PKEXEC, else /usr/bin/pkexec
    QString runner;      // SELU_TUNNEL_RUNNER, else the installed runner, else the one beside the program
    bool runAsRoot = false; // start the runner directly instead of through pkexec

    [[nodiscard]] static LinuxBackendOptions fromEnvironment();

    // The runner's settings when root starts it directly (tests, a program
    // running as root): the interface, the two directories, the DNS method and
    // the tools, as environment variables. The runner ignores them under pkexec.
    [[nodiscard]] QProcessEnvironment runnerEnvironment() const;
    // The defaults, with those variables applied when `trusted`.
    [[nodiscard]] static LinuxBackendOptions forRunner(const QProcessEnvironment &environment, bool trusted);
};

// The installed location of the privileged runner, named in the polkit action
// (set by the build from its install prefix).
#ifdef SELU_INSTALLED_TUNNEL_RUNNER
inline constexpr auto kInstalledTunnelRunner = SELU_INSTALLED_TUNNEL_RUNNER;
#else
inline constexpr auto kInstalledTunnelRunner = "/usr/local/libexec/seluvpn/seluvpn-tunnel-runner";
#endif

// WireGuard on Linux: the kernel module when it is there, else wireguard-go.
// The host writes the checked configuration to its private folder and has the
// root-owned runner (through pkexec, or directly when the program already is
// root) bring the tunnel up from it ("up FILE") or down ("down"); the runner
// checks the file again and runs the scripts of linux_scripts.h, which it
// builds itself. This side only starts the runner and reads root's records.
class LinuxTunnelBackend final : public TunnelBackend {
public:
    explicit LinuxTunnelBackend(LinuxBackendOptions options = LinuxBackendOptions::fromEnvironment());

    [[nodiscard]] Platform platform() const override { return Platform::Linux; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    // formatTunnelFile of the settings: the runner takes nothing else.
    [[nodiscard]] QString wireGuardFile(const QString &config, const TunnelSettings &settings) const override;
    // The runner's "prepare", kept waiting for the request that continues on it.
    bool prepareTunnel() override;
    void dropPreparedTunnel() override;
    // On the prepared interface when one is held, else the runner's "up".
    bool runSetupWithKillSwitch(const TunnelSettings &settings, const KillSwitchSettings &killSwitch) override;
    bool runTeardown() override;
    bool runTeardownKeepingBlock() override;
    bool releaseBlock() override;
    bool applyFirewall(const KillSwitchSettings &killSwitch) override;
    bool isBlockInPlace() override;
    bool hasOnlyBlockLeft() override;
    bool isTunnelAlive() override;
    std::optional<TransferReading> readTransfer() override;
    Leftovers inspectLeftovers() override;

    // Starts the runner with `arguments` and waits: true for status 0.
    bool runRunner(const QStringList &arguments);
    // Whether a prepared interface is held.
    [[nodiscard]] bool holdsPreparedTunnel() const { return m_prepared != nullptr; }

    [[nodiscard]] const LinuxBackendOptions &options() const { return m_options; }

private:
    [[nodiscard]] QString runFile(const char *name) const;
    // The runner's program and its first words: pkexec and the runner, or the runner alone.
    [[nodiscard]] QStringList runnerCommand(const QStringList &arguments) const;
    // The outcome of a runner's run: true for status 0; logs why not, and
    // throws userCancelled for a dismissed prompt.
    bool judge(const ScriptRun &run);
    [[nodiscard]] Leftovers inspect(bool countBlock);
    // The latest handshake from the recorder the setup starts, when its record is fresh.
    [[nodiscard]] std::optional<qint64> readHandshakeRecord() const;

    LinuxBackendOptions m_options;
    std::unique_ptr<HeldProcess> m_prepared;
};

} // namespace selu::host
