#include "wireguard.h"

#include <QProcess>

#include <stdexcept>

namespace selu::devbackend {

WireGuardInterface::WireGuardInterface(QString name) : m_name(std::move(name)) {}

QString WireGuardInterface::run(const QStringList &arguments) const
{
    QProcess wg;
    wg.setProgram(QStringLiteral("wg"));
    wg.setArguments(arguments);
    wg.start();
    if (!wg.waitForStarted(5000))
        throw std::runtime_error("wg could not be started: " + wg.errorString().toStdString());
    if (!wg.waitForFinished(10000)) {
        wg.kill();
        wg.waitForFinished(1000);
        throw std::runtime_error("wg did not finish in time");
    }
    if (wg.exitStatus() != QProcess::NormalExit || wg.exitCode() != 0) {
        const QString why = QString::fromLocal8Bit(wg.readAllStandardError()).trimmed();
        throw std::runtime_error("wg " + arguments.value(0).toStdString() + " failed: " + why.toStdString());
    }
    return QString::fromLocal8Bit(wg.readAllStandardOutput());
}

QString WireGuardInterface::publicKey() const
{
    const QString key = run({QStringLiteral("show"), m_name, QStringLiteral("public-key")}).trimmed();
    if (key.isEmpty() || key == QLatin1String("(none)"))
        throw std::runtime_error("interface " + m_name.toStdString() + " has no private key set");
    return key;
}

void WireGuardInterface::addPeer(const QString &publicKey, const QString &address) const
{
    run({QStringLiteral("set"), m_name, QStringLiteral("peer"), publicKey, QStringLiteral("allowed-ips"),
         address + QStringLiteral("/32")});
}

void WireGuardInterface::removePeer(const QString &publicKey) const
{
    run({QStringLiteral("set"), m_name, QStringLiteral("peer"), publicKey, QStringLiteral("remove")});
}

QHash<QString, WireGuardInterface::PeerStats> WireGuardInterface::stats() const
{
    QHash<QString, PeerStats> result;
    try {
        // Two narrow queries rather than "dump", which would also print the private key.
        const auto rows = [this](const QString &what) {
            QList<QStringList> out;
            for (const QString &line : run({QStringLiteral("show"), m_name, what}).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                out.append(line.split(QLatin1Char('\t')));
            return out;
        };
        for (const QStringList &f : rows(QStringLiteral("transfer")))
            if (f.size() == 3) {
                result[f[0]].rxBytes = f[1].toLongLong();
                result[f[0]].txBytes = f[2].toLongLong();
            }
        for (const QStringList &f : rows(QStringLiteral("latest-handshakes")))
            if (f.size() == 2)
                result[f[0]].latestHandshake = f[1].toLongLong();
    } catch (const std::runtime_error &) {
    }
    return result;
}

} // namespace selu::devbackend
