#pragma once

#include <tunnel_backend.h>
#include <tunnel_config.h>
#include <tunnel_error.h>
#include <private_files.h>

#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>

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
    std::atomic<host::Leftovers> leftovers{host::Leftovers::none};
    // While set, a setup waits for release() before it ends (a start in flight).
    std::atomic<bool> holdSetup{false};
    std::optional<host::TransferReading> transfer; // set before the reads

    void release()
    {
        QMutexLocker lock(&m_mutex);
        m_released = true;
        m_wake.wakeAll();
    }
    // Whether a held setup is waiting.
    bool setupWaiting() const { return m_waiting.load(); }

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
    QString wireGuardFile(const QString &config, const host::TunnelSettings &) const override
    {
        return host::formatConfig(config);
    }
    // The settings as one line each, so tests can see what reached the setup.
    static QString describe(const host::TunnelSettings &s)
    {
        return QStringList{QStringLiteral("setup"), s.configPath, s.address, s.dns.value_or(QStringLiteral("<none>")),
                           s.allowedIps, s.endpoint, s.publicKey, s.presharedKey.value_or(QStringLiteral("<none>")),
                           s.keepalive.value_or(QStringLiteral("<none>"))}
            .join(QLatin1Char('\n'));
    }

    // A prepared interface, simulated: made by prepareTunnel, taken by the
    // next setup (counted in setupsOnPrepared) or by dropPreparedTunnel.
    std::atomic<Outcome> prepareOutcome{Outcome::succeed};
    std::atomic<bool> prepared{false};
    std::atomic<int> prepareRuns{0};
    std::atomic<int> preparedDrops{0};
    std::atomic<int> setupsOnPrepared{0};
    bool prepareTunnel() override
    {
        ++prepareRuns;
        prepared = outcome(prepareOutcome.load());
        return prepared.load();
    }
    void dropPreparedTunnel() override
    {
        if (prepared.exchange(false))
            ++preparedDrops;
    }

    bool runSetupWithKillSwitch(const host::TunnelSettings &s, const host::KillSwitchSettings &killSwitch) override
    {
        if (prepared.exchange(false))
            ++setupsOnPrepared;
        {
            QMutexLocker lock(&m_mutex);
            m_lastKillSwitch = killSwitch;
        }
        block = killSwitch.enabled;
        ++setupRuns;
        {
            QMutexLocker lock(&m_mutex);
            m_lastSetup = describe(s);
            if (holdSetup.load()) {
                m_waiting = true;
                while (!m_released)
                    m_wake.wait(&m_mutex);
                m_waiting = false;
                m_released = false;
            }
        }
        return outcome(setupOutcome.load());
    }
    bool runTeardown() override
    {
        ++teardownRuns;
        const bool done = outcome(teardownOutcome.load());
        leftovers = host::Leftovers::none;
        block = false;
        return done;
    }

    // The kill switch's block, simulated: made by a setup that asks for it,
    // kept by the teardown that keeps it, gone with a full teardown or a release.
    std::atomic<bool> block{false};
    std::atomic<int> keepingTeardownRuns{0};
    std::atomic<int> releaseRuns{0};
    host::KillSwitchSettings lastKillSwitch() const
    {
        QMutexLocker lock(&m_mutex);
        return m_lastKillSwitch;
    }
    bool runTeardownKeepingBlock() override
    {
        ++keepingTeardownRuns;
        leftovers = block.load() ? host::Leftovers::stale : host::Leftovers::none;
        return outcome(teardownOutcome.load());
    }
    bool releaseBlock() override
    {
        ++releaseRuns;
        block = false;
        return true;
    }
    std::atomic<int> firewallRuns{0};
    bool applyFirewall(const host::KillSwitchSettings &killSwitch) override
    {
        ++firewallRuns;
        QMutexLocker lock(&m_mutex);
        m_lastKillSwitch = killSwitch;
        return true;
    }
    bool isBlockInPlace() override { return block.load(); }
    bool hasOnlyBlockLeft() override { return block.load() && leftovers.load() == host::Leftovers::stale; }
    host::Leftovers inspectLeftovers() override
    {
        ++inspections;
        return leftovers.load();
    }
    std::atomic<int> inspections{0};

private:
    static bool outcome(Outcome o)
    {
        switch (o) {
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

public:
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
    QWaitCondition m_wake;
    bool m_released = false;
    std::atomic<bool> m_waiting{false};
    QString m_lastSetup;
    host::KillSwitchSettings m_lastKillSwitch;
};

} // namespace selu::test
