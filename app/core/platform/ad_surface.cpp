#include "ad_surface.h"

#include "ads_log.h"
#include "clock.h"
#include "core/providers/state_container.h"
#include "url_launcher.h"

#include <QCoroSignal>
#include <QPointer>

namespace selu {

AdSurface::AdSurface(Clock &clock, UrlLauncher &urls, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_urls(urls)
{
}

AdSurface::~AdSurface()
{
    if (m_timer)
        m_clock.cancel(m_timer);
}

std::unique_ptr<AdSurface> AdSurface::create(StateContainer &container)
{
    return std::make_unique<AdSurface>(container.get<Clock>(), container.get<UrlLauncher>());
}

void AdSurface::setPresentable(bool presentable)
{
    if (presentable == m_presentable)
        return;
    m_presentable = presentable;
    Q_EMIT presentableChanged();
}

quint64 AdSurface::present(const AdCreative &creative, std::function<void()> closed)
{
    if (!m_presentable || m_showingId != 0)
        return 0;
    m_showingId = m_nextId++;
    m_creative = creative;
    m_closed = std::move(closed);
    m_closable = false;
    m_secondsLeft = static_cast<int>(kCloseDelayMs / 1000);
    Q_EMIT adChanged();
    Q_EMIT closeChanged();
    m_timer = m_clock.schedule(1000, this, [this] { tick(); });
    return m_showingId;
}

void AdSurface::tick()
{
    m_timer = 0;
    if (!m_showingId)
        return;
    m_secondsLeft = std::max(0, m_secondsLeft - 1);
    m_closable = m_secondsLeft == 0;
    Q_EMIT closeChanged();
    if (!m_closable)
        m_timer = m_clock.schedule(1000, this, [this] { tick(); });
}

void AdSurface::clear()
{
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
    m_showingId = 0;
    m_creative = {};
    m_closed = nullptr;
    m_closable = false;
    m_secondsLeft = 0;
    Q_EMIT adChanged();
    Q_EMIT closeChanged();
}

void AdSurface::withdraw(quint64 id)
{
    if (id != 0 && id == m_showingId)
        clear();
}

void AdSurface::close()
{
    if (!m_showingId || !m_closable)
        return;
    auto closed = std::move(m_closed);
    clear();
    if (closed)
        closed();
}

bool AdSurface::openLink()
{
    const QUrl link = m_creative.link;
    if (!m_showingId || link.scheme() != QLatin1String("https") || link.host().isEmpty())
        return false;
    return m_urls.openExternal(link);
}

QCoro::Task<bool> AdSurface::askConsent(QString policyVersion)
{
    QPointer<AdSurface> self(this);
    m_policyVersion = std::move(policyVersion);
    m_consentPending = true;
    Q_EMIT consentChanged();
    const bool granted = co_await qCoro(this, &AdSurface::consentAnswered);
    co_return granted;
}

void AdSurface::answerConsent(bool granted)
{
    if (!m_consentPending)
        return;
    m_consentPending = false;
    Q_EMIT consentChanged();
    Q_EMIT consentAnswered(granted);
}

} // namespace selu
