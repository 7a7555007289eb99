#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace selu::test {

// Two network namespaces joined by a veth pair: the client one, where the
// tunnel manager runs through a driver process, and the peer one, with a real
// WireGuard peer (wireguard-go and wg) at 10.66.0.1 and fd66::1. The peer's
// endpoint 10.251.0.1 is reached through the client's default gateway
// 10.250.0.2. Nothing touches the machine's own namespace.
class NetnsHarness final {
public:
    NetnsHarness();
    ~NetnsHarness();

    // Empty on success, else why the world could not be built.
    QString setUp();
    void tearDown();

    struct Snapshot {
        QString routes4;
        QString routes6;
        QString links;
        QString rules; // the routing policy, both families
        QByteArray resolvConf;
        bool operator==(const Snapshot &) const = default;
    };
    // The client namespace's routes (every table), routing rules, links and resolver file.
    [[nodiscard]] Snapshot snapshot();
    [[nodiscard]] static QString describe(const Snapshot &a, const Snapshot &b);

    struct ConfigOptions {
        QString dns{};           // empty: no DNS line
        QString peerPublicKey{}; // empty: the peer's real key
        QString endpoint{};      // empty: the peer's endpoint
        QString allowedIps{};    // empty: 0.0.0.0/0, ::/0
    };
    // Writes a client configuration file and gives its path.
    QString writeConfig(const ConfigOptions &options);

    // One driver command and its answer line.
    QString command(const QString &line);
    bool startDriver();
    void stopDriver();
    // Ends the driver with SIGKILL, as a crash would: no stop, no clean-up.
    void killDriver();

    // Makes the far end forget the client (its handshakes go unanswered) or know it again.
    bool setPeerKnowsClient(bool known);

    // Whether the peer answers through the tunnel (a few tries each).
    bool ping(bool v6, int count = 3);
    // The pid of the client's wireguard-go, or 0.
    qint64 clientWireguardGoPid() const;
    // The last setup's log.
    [[nodiscard]] QByteArray setupLog() const;
    [[nodiscard]] const QString &clientPrivateKey() const { return m_clientPrivate; }
    // Names of what the run directory still holds.
    QStringList runDirEntries() const;
    // Processes whose command line names the client interface.
    QList<qint64> clientProcesses() const;

    [[nodiscard]] const QString &clientNs() const { return m_clientNs; }
    [[nodiscard]] const QString &peerNs() const { return m_peerNs; }
    [[nodiscard]] const QString &clientIface() const { return m_clientIface; }
    [[nodiscard]] QString resolvConfPath() const;
    // The runner's root folders the driver names.
    [[nodiscard]] QString runDir() const;
    [[nodiscard]] QString stateDir() const;

    // Runs a program and waits; gives the exit code (-1 when it could not run).
    static int run(const QString &program, const QStringList &args, QString *output = nullptr,
                   const QByteArray &input = {});

private:
    bool ipOk(const QStringList &args);
    void removeStaleWorlds();

    QString m_tag;
    QString m_clientNs;
    QString m_peerNs;
    QString m_clientIface;
    QString m_peerIface;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_clientPrivate;
    QString m_clientPublic;
    QString m_peerPublic;
    QProcess m_peer;
    QProcess m_driver;
    bool m_built = false;
    int m_configs = 0;
};

} // namespace selu::test
