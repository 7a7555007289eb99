#include "home_figures.h"

#include "core/providers/connection_notifier.h"
#include "core/providers/session_limit_controller.h"
#include "core/providers/state_container.h"
#include "features/home/home_format.h"

#include <QLoggingCategory>

namespace selu {

namespace {

Q_LOGGING_CATEGORY(lcFigures, "selu.home.figures")

const QString kDash = QStringLiteral("—");

} // namespace

HomeFigures::HomeFigures(QObject *parent)
    : ContainerBound(parent)
    , m_elapsed(formatElapsed(0))
    , m_stats{kDash, kDash, kDash, kDash}
{
}

void HomeFigures::attached(StateContainer &container)
{
    m_connection = &container.get<ConnectionNotifier>();
    m_limit = &container.get<SessionLimitController>();
    m_sessionStats = &container.get<SessionStatsNotifier>();
    connect(m_connection, &ConnectionNotifier::connectionElapsedChanged, this, &HomeFigures::updateElapsed);
    connect(m_connection, &ConnectionNotifier::connectionStateChanged, this, [this] {
        updateElapsed();
        updateStats();
    });
    connect(m_limit, &SessionLimitController::sessionRemainingChanged, this, &HomeFigures::updateRemaining);
    connect(m_limit, &SessionLimitController::sessionLimitChanged, this, &HomeFigures::updateRemaining);
    connect(m_sessionStats, &SessionStatsNotifier::statsChanged, this, &HomeFigures::updateStats);
    updateElapsed();
    updateRemaining();
    updateStats();
}

void HomeFigures::setLive(bool live)
{
    if (live == m_live)
        return;
    m_live = live;
    Q_EMIT liveChanged();
    if (live) {
        updateElapsed();
        updateRemaining();
        updateStats();
    }
}

bool HomeFigures::connected() const
{
    return m_connection && m_connection->connectionState() == ConnectionNotifier::VpnConnectionState::connected;
}

void HomeFigures::updateElapsed()
{
    if (!m_live || !m_connection)
        return;
    QString text = formatElapsed(m_connection->connectionElapsed().value_or(0));
    if (text == m_elapsed)
        return;
    m_elapsed = std::move(text);
    Q_EMIT elapsedChanged();
}

void HomeFigures::updateRemaining()
{
    if (!m_live || !m_limit)
        return;
    const auto left = m_limit->sessionRemaining();
    const bool capped = left.has_value();
    QString text = capped ? formatRemaining(std::max<qint64>(0, left->count())) : QString();
    if (capped == m_capped && text == m_remaining)
        return;
    m_capped = capped;
    m_remaining = std::move(text);
    Q_EMIT remainingChanged();
}

void HomeFigures::updateStats()
{
    if (!m_live || !m_sessionStats)
        return;
    const SessionStats &s = m_sessionStats->stats();
    const bool active = connected() && !s.isEmptySnapshot();
    StatsTexts texts{kDash, kDash, kDash, kDash};
    if (active) {
        texts = {s.downloadLabel(), s.uploadLabel(), s.dataLabel(), s.pingLabel(),
                 s.hasRates(),      s.hasDataUsed(), s.hasPing()};
    }
    if (texts == m_stats)
        return;
    m_stats = std::move(texts);
    Q_EMIT statsChanged();
}

} // namespace selu
