#pragma once

#include <macos/macos_tunnel_backend.h>

#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>

namespace selu::test {

// A private world for the macOS scripts: stand-ins for the macOS tools on a
// private PATH (each records its argument vector), a few harmless real tools
// linked beside them, and the scripts' own directories inside the sandbox.
// networksetup keeps the DNS servers in "dns-state" (one per line) and lists
// the services of "service-order"; route keeps its table in "routes-state"
// (one route's arguments per line) and answers "get default" with the
// interface in "default-interface" ("default-interface6" for IPv6), so a test
// can compare the system before and after. wireguard-go writes the interface
// name it is told (STANDIN_WG_NAME, default utun7) where WG_TUN_NAME_FILE says,
// and the path it ran from to "wg-go.path", and runs until pkill ends it
// (pgrep sees it), which also drops its routes.
class StandInSandbox final {
public:
    StandInSandbox();

    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] QString path(const QString &relative = {}) const;
    [[nodiscard]] QString binDir() const { return path(QStringLiteral("bin")); }
    [[nodiscard]] QString stateDir() const { return path(QStringLiteral("state")); }
    [[nodiscard]] QString socketDir() const { return path(QStringLiteral("run/wireguard")); }

    // Options of a back end that writes into the sandbox and runs stand-ins.
    [[nodiscard]] host::MacosBackendOptions options() const;

    // The stand-in wireguard-go with its digest as it is now, as the back end reads it before a setup.
    [[nodiscard]] host::WireGuardGoSource wireguardGo() const;
    // Puts a `wg` stand-in on the PATH (the script then uses `wg setconf`).
    void addWg(const QString &behaviour = {});
    // From now on the rm and mv stand-ins plant `kind` ("link" to the file
    // "victim" or the folder "victim-dir", or "dir") at each of `paths` once:
    // rm right after removing it, mv right before moving onto it.
    void plantDuringRuns(const QStringList &paths, const QString &kind);
    [[nodiscard]] QStringList planted() const;
    // A bound socket file, as wireguard-go leaves it.
    bool makeSocket(const QString &interfaceName);
    void writeFile(const QString &relative, const QByteArray &content);
    [[nodiscard]] QByteArray readFile(const QString &relative) const;

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };
    // Runs `script` with bash, the sandbox PATH and `env` added.
    Run runScript(const QString &script, const QStringList &env = {});

    // Every recorded call so far, in order: program name then arguments.
    [[nodiscard]] QList<QStringList> calls() const;
    void clearCalls();

    // Environment for processes the code under test starts itself.
    [[nodiscard]] QProcessEnvironment environment() const;

    // Puts a stand-in `name` (recording its calls, then running `behaviour`) in `dir`.
    void writeStandIn(const QString &name, const QString &behaviour, const QString &dir = QStringLiteral("bin"));

private:

    QTemporaryDir m_dir;
    bool m_valid = false;
};

} // namespace selu::test
