#include "tunnel_manager.h"

#include "host_log.h"
#include "private_files.h"

#include <QFile>
#include <QMutexLocker>

Q_LOGGING_CATEGORY(lcTunnel, "selu.host.tunnel")

namespace selu::host {

TunnelManager::TunnelManager(std::unique_ptr<TunnelBackend> backend)
    : m_backend(std::move(backend))
    , m_mainThreadContext(std::make_unique<QObject>())
{
    // Start and stop never overlap (callers wait for each answer), and the
    // prompt makes them slow: two threads are plenty.
    m_pool.setMaxThreadCount(2);
}

TunnelManager::~TunnelManager()
{
    m_pool.waitForDone();
}

TunnelManager &TunnelManager::shared()
{
    static TunnelManager *const instance = [] {
        auto *manager = new TunnelManager(createTunnelBackend());
        manager->backend().reportLeftovers();
        return manager;
    }();
    return *instance;
}

void TunnelManager::startTunnel(QString config, Completion completion)
{
    if (m_connected.load()) {
        completion(TunnelFailure(TunnelError::alreadyConnected));
        return;
    }
    m_pool.start([this, config = std::move(config), completion = std::move(completion)]() {
        runStart(config, completion);
    });
}

void TunnelManager::runStart(const QString &config, const Completion &completion)
{
    try {
        const ConfigMap map = parseConfig(config);
        QString why;
        auto settings = settingsFromConfig(map, QString(), &why);
        if (settings) {
            why = unsafeValueReason(*settings);
            if (!why.isEmpty())
                settings.reset();
        }
        if (!settings) {
            qCWarning(lcTunnel).noquote() << "TunnelManager: invalid configuration:" << why;
            complete(completion, TunnelFailure(TunnelError::invalidConfig));
            return;
        }

        const QString path = m_backend->privateDirectory(true) + QStringLiteral("/seluvpn.conf");
        writeFileAtomically(path, formatConfig(config), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            QMutexLocker lock(&m_pathMutex);
            m_configPath = path;
        }
        settings->configPath = path;

        if (!m_backend->runWithAdminPrivileges(m_backend->buildSetupScript(*settings))) {
            complete(completion, TunnelFailure(TunnelError::connectionFailed));
            return;
        }
        m_connected.store(true);
        complete(completion, std::nullopt);
    } catch (const TunnelFailure &failure) {
        complete(completion, failure);
    } catch (const std::exception &e) {
        complete(completion, TunnelFailure::system(QString::fromUtf8(e.what())));
    }
}

void TunnelManager::stopTunnel(Completion completion)
{
    if (!m_connected.load()) {
        completion(std::nullopt);
        return;
    }
    m_pool.start([this, completion = std::move(completion)]() { runStop(completion); });
}

void TunnelManager::runStop(const Completion &completion)
{
    bool ran = false;
    try {
        m_backend->runWithAdminPrivileges(m_backend->teardownScript());
        ran = true;
    } catch (const TunnelFailure &failure) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: teardown did not run:" << failure.description();
    } catch (const std::exception &e) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: teardown did not run:" << e.what();
    }
    if (ran) {
        QMutexLocker lock(&m_pathMutex);
        if (m_configPath) {
            QFile::remove(*m_configPath);
            m_configPath.reset();
        }
    }
    m_connected.store(false);
    complete(completion, std::nullopt);
}

void TunnelManager::complete(const Completion &completion, std::optional<TunnelFailure> outcome)
{
    QMetaObject::invokeMethod(
        m_mainThreadContext.get(), [completion, outcome = std::move(outcome)]() { completion(outcome); },
        Qt::QueuedConnection);
}

bool TunnelManager::getStatus()
{
    if (!m_connected.load())
        return false;
    if (m_backend->isTunnelAlive())
        return true;
    m_connected.store(false);
    return false;
}

std::optional<TransferReading> TunnelManager::currentTransfer()
{
    if (!m_connected.load())
        return std::nullopt;
    return m_backend->readTransfer();
}

std::optional<QString> TunnelManager::configPath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_configPath;
}

bool TunnelManager::waitForBackgroundWork(int msecs)
{
    return m_pool.waitForDone(msecs);
}

} // namespace selu::host
