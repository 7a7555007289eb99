#include "tunnel_manager.h"

#include "host_log.h"
#include "private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>

#include <climits>

Q_LOGGING_CATEGORY(lcTunnel, "selu.host.tunnel")

namespace selu::host {

namespace {

// Beside the WireGuard file: which configuration the running tunnel was set
// up from, so that a new start of the program can tell whether a tunnel it
// finds is the one the app asks for. Nothing secret: a digest.
constexpr auto kFingerprintFile = "/seluvpn.fingerprint";
constexpr auto kConfigFile = "/seluvpn.conf";

QByteArray fingerprintOf(const QString &config)
{
    return QCryptographicHash::hash(config.toUtf8(), QCryptographicHash::Sha256).toHex();
}

QByteArray readFingerprint(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(256).trimmed();
}

} // namespace

TunnelManager::TunnelManager(std::unique_ptr<TunnelBackend> backend)
    : m_backend(std::move(backend))
    , m_mainThreadContext(std::make_unique<QObject>())
{
    // One privileged job at a time, in the order asked: a stop asked for while
    // a start runs comes after it, and runs never share the script's path.
    m_privileged.setMaxThreadCount(1);
    m_privileged.setExpiryTimeout(-1);
    m_observer.setMaxThreadCount(1);
}

TunnelManager::~TunnelManager()
{
    m_privileged.waitForDone();
    m_observer.waitForDone();
}

TunnelManager &TunnelManager::shared()
{
    static TunnelManager *const instance = [] {
        auto *manager = new TunnelManager(createTunnelBackend());
        manager->checkForLeftovers();
        return manager;
    }();
    return *instance;
}

void TunnelManager::queuePrivileged(std::function<void()> job)
{
    ++m_privilegedJobs;
    m_privileged.start([this, job = std::move(job)]() {
        job();
        --m_privilegedJobs;
    });
}

void TunnelManager::checkForLeftovers()
{
    queuePrivileged([this]() { noteLeftovers(m_backend->inspectLeftovers(), "at start"); });
}

void TunnelManager::noteLeftovers(Leftovers found, const char *when)
{
    if (m_connected.load())
        return;
    m_leftovers.store(found != Leftovers::none);
    m_liveLeftover.store(found == Leftovers::live);
    if (found == Leftovers::live)
        qCInfo(lcTunnel).noquote() << "TunnelManager: a tunnel of an earlier run is still up" << when
                                   << "; it is adopted if the app brings its session back, else taken down";
    else if (found == Leftovers::stale)
        qCWarning(lcTunnel).noquote() << "TunnelManager: changes of a tunnel that no longer runs are left" << when
                                      << "; the next stop or start puts them back";
}

void TunnelManager::startTunnel(QString config, Completion completion)
{
    if (m_connected.load()) {
        completion(TunnelFailure(TunnelError::alreadyConnected));
        return;
    }
    queuePrivileged([this, config = std::move(config), completion = std::move(completion)]() {
        runStart(config, completion);
    });
}

bool TunnelManager::canAdopt(const QString &config, const QString &fingerprintPath)
{
    if (!m_liveLeftover.exchange(false))
        return false;
    const QByteArray recorded = readFingerprint(fingerprintPath);
    return !recorded.isEmpty() && recorded == fingerprintOf(config) && m_backend->isTunnelAlive();
}

void TunnelManager::runStart(const QString &config, const Completion &completion)
{
    try {
        QString why;
        std::optional<TunnelSettings> settings;
        if (config.toUtf8().size() > kMaxConfigBytes) {
            why = QStringLiteral("the configuration is too large");
        } else {
            settings = settingsFromConfig(parseConfig(config), QString(), &why);
            if (settings) {
                why = invalidValueReason(*settings);
                if (!why.isEmpty())
                    settings.reset();
            }
        }
        if (!settings) {
            qCWarning(lcTunnel).noquote() << "TunnelManager: invalid configuration:" << why;
            complete(completion, TunnelFailure(TunnelError::invalidConfig));
            return;
        }

        const QString dir = m_backend->privateDirectory(true);
        const QString path = dir + QLatin1String(kConfigFile);
        const QString fingerprintPath = dir + QLatin1String(kFingerprintFile);
        if (canAdopt(config, fingerprintPath)) {
            {
                QMutexLocker lock(&m_pathMutex);
                m_configPath = path;
            }
            m_leftovers.store(false);
            m_connected.store(true);
            qCInfo(lcTunnel) << "TunnelManager: adopted the running tunnel of an earlier run";
            complete(completion, std::nullopt);
            return;
        }

        // A digest left from before must not vouch for a tunnel this setup may leave half made.
        QFile::remove(fingerprintPath);
        writeFileAtomically(path, m_backend->wireGuardFile(config, *settings),
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        {
            QMutexLocker lock(&m_pathMutex);
            m_configPath = path;
        }
        settings->configPath = path;

        // Throws when nothing ran (the prompt was dismissed, the runner is
        // missing): whatever was left then stays noted as it was.
        if (!m_backend->runSetup(*settings)) {
            // The setup undid its own changes; whatever it could not is a leftover.
            noteLeftovers(m_backend->inspectLeftovers(), "after a failed setup");
            complete(completion, TunnelFailure(TunnelError::connectionFailed));
            return;
        }
        try {
            writeFileAtomically(fingerprintPath, QString::fromLatin1(fingerprintOf(config)),
                                QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } catch (const TunnelFailure &failure) {
            // Only a later adoption depends on it.
            qCWarning(lcTunnel).noquote() << "TunnelManager: could not record the configuration:"
                                          << failure.description();
        }
        m_leftovers.store(false);
        m_liveLeftover.store(false);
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
    if (!m_connected.load() && !m_leftovers.load() && m_privilegedJobs.load() == 0) {
        completion(std::nullopt);
        return;
    }
    queuePrivileged([this, completion = std::move(completion)]() { runStop(completion); });
}

void TunnelManager::runStop(const Completion &completion)
{
    if (!m_connected.load() && !m_leftovers.load()) {
        complete(completion, std::nullopt);
        return;
    }
    bool ran = false;
    try {
        if (!m_backend->runTeardown())
            qCWarning(lcTunnel) << "TunnelManager: the teardown reported a failure";
        ran = true;
    } catch (const TunnelFailure &failure) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: teardown did not run:" << failure.description();
    } catch (const std::exception &e) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: teardown did not run:" << e.what();
    }
    m_connected.store(false);
    if (ran) {
        QMutexLocker lock(&m_pathMutex);
        if (m_configPath) {
            QFile::remove(*m_configPath);
            m_configPath.reset();
        }
        QFile::remove(m_backend->privateDirectory(false) + QLatin1String(kFingerprintFile));
        lock.unlock();
        noteLeftovers(m_backend->inspectLeftovers(), "after the teardown");
    } else {
        // The tunnel's changes are still there; the next stop or start tries again.
        m_leftovers.store(true);
        m_liveLeftover.store(false);
    }
    complete(completion, std::nullopt);
}

void TunnelManager::getStatus(StatusCompletion completion)
{
    if (!m_connected.load()) {
        completion(false);
        return;
    }
    m_observer.start([this, completion = std::move(completion)]() {
        const bool alive = m_backend->isTunnelAlive();
        if (!alive && m_connected.exchange(false)) {
            m_leftovers.store(true);
            qCWarning(lcTunnel) << "TunnelManager: the tunnel's WireGuard process has ended; taking the tunnel down";
            // A stop already queued takes the leftovers down; otherwise one is started here.
            if (m_privilegedJobs.load() == 0)
                post([this]() { stopTunnel([](const std::optional<TunnelFailure> &) {}); });
        }
        post([completion, up = alive && m_connected.load()]() { completion(up); });
    });
}

void TunnelManager::currentTransfer(TransferCompletion completion)
{
    if (!m_connected.load()) {
        completion(std::nullopt);
        return;
    }
    m_observer.start([this, completion = std::move(completion)]() {
        auto reading = m_backend->readTransfer();
        post([completion, reading = std::move(reading)]() { completion(reading); });
    });
}

void TunnelManager::shutdown()
{
    if (!m_connected.load() && !m_leftovers.load() && m_privilegedJobs.load() == 0)
        return;
    qCInfo(lcTunnel) << "TunnelManager: taking the tunnel down before the program ends";
    queuePrivileged([this]() { runStop([](const std::optional<TunnelFailure> &) {}); });
}

void TunnelManager::complete(const Completion &completion, std::optional<TunnelFailure> outcome)
{
    post([completion, outcome = std::move(outcome)]() { completion(outcome); });
}

void TunnelManager::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_mainThreadContext.get(), std::move(work), Qt::QueuedConnection);
}

std::optional<QString> TunnelManager::configPath() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_configPath;
}

bool TunnelManager::waitForBackgroundWork(int msecs)
{
    QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    const bool privilegedDone = m_privileged.waitForDone(int(qMin<qint64>(deadline.remainingTime(), INT_MAX)));
    return m_observer.waitForDone(int(qMin<qint64>(deadline.remainingTime(), INT_MAX))) && privilegedDone;
}

} // namespace selu::host
