#include "tunnel_manager.h"

#include "host_log.h"
#include "private_files.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QMutexLocker>

#include <climits>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

// The firewall's settings a tunnel runs with, as a second line of its record:
// a tunnel adopted under other settings has its firewall changed, one adopted
// under the same ones costs no privileged run.
QByteArray fingerprintOf(const QString &config, const KillSwitchSettings &firewall)
{
    QStringList services = firewall.allowedServices;
    services.sort();
    const QString settings = QStringLiteral("%1 %2 %3")
                                 .arg(firewall.enabled ? 1 : 0)
                                 .arg(firewall.allowLocalNetwork ? 1 : 0)
                                 .arg(services.join(QLatin1Char(',')));
    return fingerprintOf(config) + '\n' + fingerprintOf(settings);
}

QByteArray readFingerprint(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.read(256).trimmed();
}

// "host:port" entries as address literals: a name becomes one entry per
// address it has now; an entry that does not resolve is left out (the block
// then holds for it too).
QStringList resolveAllowedServices(const QStringList &services)
{
    QStringList resolved;
    for (const QString &service : services) {
        if (isAllowedServiceLiteral(service)) {
            resolved << service;
            continue;
        }
        const QString host = endpointHost(service);
        const QString port = endpointPort(service);
        if (host.isEmpty() || port.isEmpty() || !isAllowedServiceLiteral(QStringLiteral("127.0.0.1:") + port))
            continue;
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0)
            continue;
        for (addrinfo *a = found; a; a = a->ai_next) {
            char text[INET6_ADDRSTRLEN] = {};
            const void *raw = a->ai_family == AF_INET ? static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(a->ai_addr)->sin_addr)
                                                      : static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(a->ai_addr)->sin6_addr);
            if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || !::inet_ntop(a->ai_family, raw, text, sizeof text))
                continue;
            const QString address = QString::fromLatin1(text);
            const QString entry = a->ai_family == AF_INET ? address + QLatin1Char(':') + port
                                                          : QLatin1Char('[') + address + QStringLiteral("]:") + port;
            if (isAllowedServiceLiteral(entry) && !resolved.contains(entry))
                resolved << entry;
        }
        ::freeaddrinfo(found);
    }
    return resolved;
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
    startTunnel(std::move(config), KillSwitchSettings{}, std::move(completion));
}

void TunnelManager::startTunnel(QString config, KillSwitchSettings killSwitch, Completion completion)
{
    if (m_connected.load()) {
        completion(TunnelFailure(TunnelError::alreadyConnected));
        return;
    }
    queuePrivileged([this, config = std::move(config), killSwitch = std::move(killSwitch),
                     completion = std::move(completion)]() { runStart(config, killSwitch, completion); });
}

void TunnelManager::prepareTunnel(Completion completion)
{
    if (m_connected.load() || m_liveLeftover.load()) {
        completion(std::nullopt);
        return;
    }
    queuePrivileged([this, completion = std::move(completion)]() {
        // Connected meanwhile, or a tunnel of an earlier run that the start may adopt: nothing to prepare.
        if (m_connected.load() || m_liveLeftover.load() || m_prepared.load()) {
            complete(completion, std::nullopt);
            return;
        }
        m_prepareDismissed.store(false);
        std::optional<TunnelFailure> outcome;
        try {
            m_prepared.store(m_backend->prepareTunnel());
        } catch (const TunnelFailure &failure) {
            if (failure.error() == TunnelError::userCancelled) {
                m_prepareDismissed.store(true);
                outcome = failure;
            } else {
                qCWarning(lcTunnel).noquote() << "TunnelManager: nothing prepared ahead:" << failure.description();
            }
        } catch (const std::exception &e) {
            qCWarning(lcTunnel).noquote() << "TunnelManager: nothing prepared ahead:" << e.what();
        }
        complete(completion, outcome);
    });
}

void TunnelManager::cancelPreparedTunnel(Completion completion)
{
    if (!m_prepared.load() && !m_prepareDismissed.load() && m_privilegedJobs.load() == 0) {
        completion(std::nullopt);
        return;
    }
    queuePrivileged([this, completion = std::move(completion)]() {
        dropPrepared();
        complete(completion, std::nullopt);
    });
}

void TunnelManager::dropPrepared()
{
    m_prepareDismissed.store(false);
    if (!m_prepared.exchange(false))
        return;
    m_backend->dropPreparedTunnel();
    // The preparation also removed what an earlier run had left.
    noteLeftovers(m_backend->inspectLeftovers(), "after the prepared interface went");
}

bool TunnelManager::canAdopt(const QString &config, const QByteArray &recorded)
{
    if (!m_liveLeftover.exchange(false))
        return false;
    const QByteArray recordedConfig = recorded.split('\n').value(0);
    return !recordedConfig.isEmpty() && recordedConfig == fingerprintOf(config) && m_backend->isTunnelAlive();
}

void TunnelManager::recordFingerprint(const QString &config, const KillSwitchSettings &firewall)
{
    try {
        writeFileAtomically(m_backend->privateDirectory(true) + QLatin1String(kFingerprintFile),
                            QString::fromLatin1(fingerprintOf(config, firewall)),
                            QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const TunnelFailure &failure) {
        // Only a later adoption depends on it.
        qCWarning(lcTunnel).noquote() << "TunnelManager: could not record the configuration:" << failure.description();
    }
}

void TunnelManager::runStart(const QString &config, const KillSwitchSettings &requested, const Completion &completion)
{
    try {
        KillSwitchSettings killSwitch = requested;
        killSwitch.allowedServices = resolveAllowedServices(requested.allowedServices);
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
            dropPrepared();
            complete(completion, TunnelFailure(TunnelError::invalidConfig));
            return;
        }
        // The prompt of this connect's preparation was dismissed: not asked again.
        if (m_prepareDismissed.exchange(false)) {
            complete(completion, TunnelFailure(TunnelError::userCancelled));
            return;
        }

        const QString dir = m_backend->privateDirectory(true);
        const QString path = dir + QLatin1String(kConfigFile);
        const QString fingerprintPath = dir + QLatin1String(kFingerprintFile);
        const QByteArray recorded = readFingerprint(fingerprintPath);
        // A preparation took down whatever an earlier run left: nothing to adopt then.
        if (!m_prepared.load() && canAdopt(config, recorded)) {
            m_blockWanted.store(killSwitch.enabled);
            {
                QMutexLocker lock(&m_pathMutex);
                m_configPath = path;
            }
            m_leftovers.store(false);
            m_connected.store(true);
            qCInfo(lcTunnel) << "TunnelManager: adopted the running tunnel of an earlier run";
            // The settings may have changed since that run: its firewall follows them.
            m_runningConfig = config;
            if (recorded != fingerprintOf(config, killSwitch))
                runFirewallUpdate(killSwitch);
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
        m_blockWanted.store(killSwitch.enabled);
        {
            QMutexLocker lock(&m_pathMutex);
            m_lastFirewall = killSwitch;
        }
        // Always with the firewall settings: a full tunnel gets its guard whether or not the kill switch is on.
        // On the prepared interface when there is one; the back end takes it either way.
        m_prepared.store(false);
        const bool up = m_backend->runSetupWithKillSwitch(*settings, killSwitch);
        if (!up) {
            // The setup undid its own changes; whatever it could not is a leftover.
            noteLeftovers(m_backend->inspectLeftovers(), "after a failed setup");
            complete(completion, TunnelFailure(TunnelError::connectionFailed));
            return;
        }
        m_runningConfig = config;
        recordFingerprint(config, killSwitch);
        m_leftovers.store(false);
        m_liveLeftover.store(false);
        m_connected.store(true);
        complete(completion, std::nullopt);
    } catch (const TunnelFailure &failure) {
        dropPrepared();
        complete(completion, failure);
    } catch (const std::exception &e) {
        dropPrepared();
        complete(completion, TunnelFailure::system(QString::fromUtf8(e.what())));
    }
}

void TunnelManager::stopTunnel(Completion completion)
{
    stopTunnel(false, std::move(completion));
}

void TunnelManager::stopTunnel(bool keepBlock, Completion completion)
{
    if (!m_connected.load() && !m_leftovers.load() && !m_prepared.load() && m_privilegedJobs.load() == 0) {
        completion(std::nullopt);
        return;
    }
    queuePrivileged([this, keepBlock, completion = std::move(completion)]() { runStop(keepBlock, completion); });
}

void TunnelManager::runStop(bool keepBlock, const Completion &completion)
{
    // A connect given up before its configuration came: what it prepared goes first.
    dropPrepared();
    if (!m_connected.load() && !m_leftovers.load()) {
        complete(completion, std::nullopt);
        return;
    }
    // Only the block is left and it is to stay: nothing to run.
    if (keepBlock && !m_connected.load() && m_backend->hasOnlyBlockLeft()) {
        complete(completion, std::nullopt);
        return;
    }
    if (!keepBlock)
        m_blockWanted.store(false);
    bool ran = false;
    try {
        if (!(keepBlock ? m_backend->runTeardownKeepingBlock() : m_backend->runTeardown()))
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
            // A stop already queued takes the leftovers down; otherwise one is
            // started here. The kill switch's block stays: the user still wants the tunnel.
            if (m_privilegedJobs.load() == 0)
                post([this]() { stopTunnel(m_blockWanted.load(), [](const std::optional<TunnelFailure> &) {}); });
        }
        post([completion, up = alive && m_connected.load()]() { completion(up); });
    });
}

void TunnelManager::releaseKillSwitch(Completion completion)
{
    m_blockWanted.store(false);
    queuePrivileged([this, completion = std::move(completion)]() {
        if (m_connected.load()) {
            // The running tunnel keeps what it needs without the switch: a full
            // tunnel its guard, a split tunnel nothing.
            KillSwitchSettings settings = lastFirewall();
            settings.enabled = false;
            runFirewallUpdate(settings);
            complete(completion, std::nullopt);
            return;
        }
        try {
            if (m_backend->isBlockInPlace() && !m_backend->releaseBlock())
                qCWarning(lcTunnel) << "TunnelManager: the kill switch's block could not be removed";
        } catch (const TunnelFailure &failure) {
            qCWarning(lcTunnel).noquote() << "TunnelManager: the kill switch's block stays:" << failure.description();
        } catch (const std::exception &e) {
            qCWarning(lcTunnel).noquote() << "TunnelManager: the kill switch's block stays:" << e.what();
        }
        noteLeftovers(m_backend->inspectLeftovers(), "after the kill switch was turned off");
        complete(completion, std::nullopt);
    });
}

void TunnelManager::updateFirewall(KillSwitchSettings killSwitch, Completion completion)
{
    queuePrivileged([this, killSwitch = std::move(killSwitch), completion = std::move(completion)]() mutable {
        killSwitch.allowedServices = resolveAllowedServices(killSwitch.allowedServices);
        runFirewallUpdate(killSwitch);
        complete(completion, std::nullopt);
    });
}

void TunnelManager::runFirewallUpdate(const KillSwitchSettings &killSwitch)
{
    {
        QMutexLocker lock(&m_pathMutex);
        m_lastFirewall = killSwitch;
    }
    try {
        if (m_connected.load()) {
            m_blockWanted.store(killSwitch.enabled);
            if (m_backend->applyFirewall(killSwitch))
                recordFingerprint(m_runningConfig, killSwitch);
            else
                qCWarning(lcTunnel) << "TunnelManager: the firewall could not be changed";
        } else if (!killSwitch.enabled) {
            m_blockWanted.store(false);
            if (m_backend->isBlockInPlace() && !m_backend->releaseBlock())
                qCWarning(lcTunnel) << "TunnelManager: the kill switch's block could not be removed";
            noteLeftovers(m_backend->inspectLeftovers(), "after the kill switch was turned off");
        }
    } catch (const TunnelFailure &failure) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: the firewall stays as it was:" << failure.description();
    } catch (const std::exception &e) {
        qCWarning(lcTunnel).noquote() << "TunnelManager: the firewall stays as it was:" << e.what();
    }
}

void TunnelManager::isBlocking(StatusCompletion completion)
{
    m_observer.start([this, completion = std::move(completion)]() {
        const bool blocking = !m_connected.load() && m_backend->isBlockInPlace();
        post([completion, blocking]() { completion(blocking); });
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
    if (!m_connected.load() && !m_leftovers.load() && !m_prepared.load() && m_privilegedJobs.load() == 0)
        return;
    qCInfo(lcTunnel) << "TunnelManager: taking the tunnel down before the program ends";
    // Quitting keeps a kill switch block that holds for a dead tunnel: the
    // user never turned it off, and the next start removes it unless a tunnel is wanted.
    const bool keepBlock = !m_connected.load() && m_blockWanted.load();
    queuePrivileged([this, keepBlock]() { runStop(keepBlock, [](const std::optional<TunnelFailure> &) {}); });
}

void TunnelManager::complete(const Completion &completion, std::optional<TunnelFailure> outcome)
{
    post([completion, outcome = std::move(outcome)]() { completion(outcome); });
}

void TunnelManager::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_mainThreadContext.get(), std::move(work), Qt::QueuedConnection);
}

KillSwitchSettings TunnelManager::lastFirewall() const
{
    QMutexLocker lock(&m_pathMutex);
    return m_lastFirewall;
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
