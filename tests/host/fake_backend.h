#pragma once

#include <tunnel_backend.h>
#include <tunnel_error.h>
#include <private_files.h>

#include <QMutex>
#include <QMutexLocker>

#include <atomic>

namespace selu::test {

// A back end whose runs end as the test says, counting what the manager asks of it.
class FakeBackend final : public host::TunnelBackend {
public:
    enum class Outcome { succeed, fail, cancel, systemError };

    explicit FakeBackend(QString privateBase)
        : m_base(std::move(privateBase))
    {
    }

    std::atomic<Outcome> setupOutcome{Outcome::succeed};
    std::atomic<Outcome> teardownOutcome{Outcome::succeed};
    std::atomic<int> setupRuns{0};
    std::atomic<int> teardownRuns{0};
    std::atomic<int> aliveChecks{0};
    std::atomic<int> transferReads{0};
    std::atomic<bool> alive{true};
    std::optional<host::TransferReading> transfer; // main thread only

    QString lastSetupScript() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastSetup;
    }

    host::Platform platform() const override { return host::Platform::Linux; }
    QString privateDirectory(bool create) const override
    {
        return create ? host::ensurePrivateDirectory(m_base) : host::privateDirectoryPath(m_base);
    }
    // The settings as one line each, so tests can see what reached the script.
    QString buildSetupScript(const host::TunnelSettings &s) const override
    {
        return QStringList{QStringLiteral("setup"), s.configPath, s.address, s.dns.value_or(QStringLiteral("<none>")),
                           s.allowedIps, s.endpoint, s.publicKey, s.presharedKey.value_or(QStringLiteral("<none>")),
                           s.keepalive.value_or(QStringLiteral("<none>"))}
            .join(QLatin1Char('\n'));
    }
    QString teardownScript() const override { return QStringLiteral("teardown"); }

    bool runWithAdminPrivileges(const QString &script) override
    {
        const bool setup = script.startsWith(QLatin1String("setup"));
        if (setup) {
            ++setupRuns;
            QMutexLocker lock(&m_mutex);
            m_lastSetup = script;
        } else {
            ++teardownRuns;
        }
        switch (setup ? setupOutcome.load() : teardownOutcome.load()) {
        case Outcome::succeed:
            return true;
        case Outcome::fail:
            return false;
        case Outcome::cancel:
            throw host::TunnelFailure(host::TunnelError::userCancelled);
        case Outcome::systemError:
            throw host::TunnelFailure::system(QStringLiteral("Permission denied"));
        }
        return false;
    }
    bool isTunnelAlive() override
    {
        ++aliveChecks;
        return alive.load();
    }
    std::optional<host::TransferReading> readTransfer() override
    {
        ++transferReads;
        return transfer;
    }

private:
    QString m_base;
    mutable QMutex m_mutex;
    QString m_lastSetup;
};

} // namespace selu::test
