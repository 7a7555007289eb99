/*
 * Puts a time limit on sessions of accounts that see ads: a one-shot timer armed on connect ends
 * the session, then the user's choice is awaited. Connection state changes arm or clear the timer,
 * while application lifecycle changes drop it on pause and work it out again on resume. When time
 * is up, endSession disconnects, remembers the server it left and publishes awaitingContinue;
 * continueSessionAsync reconnects from there and dismissContinue returns to idle. Limit and ending
 * changes go through publish and setEnding, which signal only real differences. Coroutines check a
 * QPointer after a wait before they touch members again.
 */
#include "session_limit_controller.h"

#include "account_view.h"
#include "connection_notifier.h"
#include "core/platform/clock.h"
#include "server_catalogue.h"
#include "state_container.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPointer>

namespace selu {

namespace {
Q_LOGGING_CATEGORY(lcSessionLimit, "selu.sessionlimit")

using std::chrono::milliseconds;
using std::chrono::minutes;

// A cap from the backend or the cache may be any integer: longer than a
// century means no practical cap, and keeps the milliseconds from overflowing.
constexpr qint64 kMaxCapMinutes = 100LL * 366 * 24 * 60;

// For example, 90 gives 5,400,000 ms, and anything above 52,704,000 minutes is cut to that. There
// is no lower bound here: resolveCap screens out values below 1 itself, while armTimer ends the
// session if a restored cap leaves no time.
milliseconds capOf(qint64 capMinutes)
{
    return minutes(std::min(capMinutes, kMaxCapMinutes));
}

AppLifecycle fromQt(Qt::ApplicationState state)
{
    switch (state) {
    case Qt::ApplicationActive:
        return AppLifecycle::resumed;
    case Qt::ApplicationInactive:
        return AppLifecycle::inactive;
    case Qt::ApplicationHidden:
    case Qt::ApplicationSuspended:
        break;
    }
    // All windows hidden or the app suspended: what the desktop reports as paused.
    return AppLifecycle::paused;
}
} // namespace

SessionLimitController::SessionLimitController(ConnectionNotifier &connection, ServerCatalogue &catalogue,
                                               AccountView &account, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_catalogue(catalogue)
    , m_account(account)
    , m_clock(clock)
{
    QObject::connect(&m_connection, &ConnectionNotifier::connectionStateChanged, this,
                     &SessionLimitController::onConnectionStateChanged);
    QObject::connect(&m_connection, &ConnectionNotifier::connectionElapsedChanged, this,
                     &SessionLimitController::sessionRemainingChanged);
    // The remaining time is derived from the cap, so a new cap must also refresh that property.
    QObject::connect(this, &SessionLimitController::sessionLimitChanged, this,
                     &SessionLimitController::sessionRemainingChanged);
    // The connection may already be up, in which case no signal would come to arm the timer.
    onConnectionStateChanged();
}

SessionLimitController::~SessionLimitController()
{
    stopTimer();
}

std::unique_ptr<SessionLimitController> SessionLimitController::create(StateContainer &container)
{
    auto controller = std::make_unique<SessionLimitController>(container.get<ConnectionNotifier>(),
                                                               container.get<ServerCatalogue>(),
                                                               container.get<AccountView>(), container.get<Clock>());
    // Without a GUI application there is no state to follow. The controller is the connection's
    // context object, so Qt drops the connection, and with it the raw pointer, when the controller
    // is destroyed.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        SessionLimitController *raw = controller.get();
        QObject::connect(app, &QGuiApplication::applicationStateChanged, raw,
                         [raw](Qt::ApplicationState state) { raw->handleLifecycle(fromQt(state)); });
    }
    return controller;
}

std::optional<milliseconds> SessionLimitController::resolveCap() const
{
    if (!m_account.showAds())
        return std::nullopt;
    const auto minutesFromAccount = m_account.sessionCapMinutes();
    if (minutesFromAccount && *minutesFromAccount >= 1)
        return capOf(*minutesFromAccount);
    return minutes(kDefaultCapMinutes);
}

std::optional<milliseconds> SessionLimitController::sessionRemaining() const
{
    if (!m_state.cap)
        return std::nullopt;
    // With a 90-minute cap and 5,000,000 ms elapsed, 400,000 ms are left; past the cap the result
    // stays at 0.
    const milliseconds elapsed(m_connection.connectionElapsed().value_or(0));
    return std::max(milliseconds(0), *m_state.cap - elapsed);
}

void SessionLimitController::onConnectionStateChanged()
{
    switch (m_connection.connectionState()) {
    case ConnectionNotifier::VpnConnectionState::connected:
        // A new connection answers the pending choice, so the flag goes before armTimer, which
        // carries the current flag over into the state it publishes.
        if (m_state.awaitingContinue)
            publish({m_state.cap, false});
        armTimer();
        break;
    case ConnectionNotifier::VpnConnectionState::disconnected:
        // The controller's own disconnect keeps the cap for the continue sheet.
        if (!m_ending) {
            stopTimer();
            publish({std::nullopt, m_state.awaitingContinue});
        }
        break;
    // In other states the timer and the published cap stay as they are.
    default:
        break;
    }
}

void SessionLimitController::armTimer()
{
    stopTimer();
    const std::optional<qint64> restoredMinutes = m_connection.consumeRestoredCapMinutes();
    const std::optional<QDateTime> startedAt = m_connection.freeSessionStartedAt();
    // Both values are needed to resume an old count. If either is absent this counts as a new
    // session with its full cap, or with no timer when resolveCap finds none.
    if (!restoredMinutes || !startedAt) {
        const auto cap = resolveCap();
        publish({cap, m_state.awaitingContinue});
        if (cap)
            startTimer(cap->count());
        return;
    }
    // A free session brought back after a restart: its own cap, counted from its first start.
    if (!m_account.showAds()) {
        publish({std::nullopt, m_state.awaitingContinue});
        return;
    }
    const milliseconds cap = capOf(*restoredMinutes);
    publish({cap, m_state.awaitingContinue});
    // A 90-minute cap on a session started 60 minutes ago leaves 1,800,000 ms; one started 100
    // minutes ago gives -600,000 and ends at once.
    const qint64 remaining = cap.count() - startedAt->msecsTo(m_clock.now());
    if (remaining <= 0)
        endSoon();
    else
        startTimer(remaining);
}

void SessionLimitController::startTimer(qint64 ms)
{
    // Only one timer may be pending, since m_timer can hold just one handle to cancel.
    stopTimer();
    m_timer = m_clock.schedule(ms, this, [this] {
        // The timer has fired, so its handle is forgotten before endSession calls stopTimer, which
        // would otherwise cancel a spent one.
        m_timer = 0;
        (void)endSession(); // detached; catches everything
    });
}

void SessionLimitController::stopTimer()
{
    if (m_timer) {
        m_clock.cancel(m_timer);
        m_timer = 0;
    }
}

// The state may change before the queued call runs; endSession checks for a live connection again
// and then does nothing.
void SessionLimitController::endSoon()
{
    // Not from inside the connection's own state signal: end once it has been delivered.
    QMetaObject::invokeMethod(this, [this] { (void)endSession(); }, Qt::QueuedConnection);
}

QCoro::Task<void> SessionLimitController::endSession()
{
    QPointer<SessionLimitController> self(this);
    stopTimer();
    if (m_connection.connectionState() != ConnectionNotifier::VpnConnectionState::connected)
        co_return;
    // Must be set before the wait: the disconnect arrives as a state change, and only m_ending
    // stops onConnectionStateChanged from clearing the cap.
    setEnding(true);
    std::optional<Server> ended;
    try {
        ended = co_await m_connection.endSessionForReconnect();
    } catch (const std::exception &e) {
        if (self)
            setEnding(false);
        qCWarning(lcSessionLimit).noquote() << "SessionLimitController: ending the session failed:" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    // Stored before awaitingContinue is published, so a listener that continues at once already
    // finds the fallback server.
    m_endedServer = ended;
    setEnding(false);
    publish({m_state.cap, true});
}

QCoro::QmlTask SessionLimitController::continueSession()
{
    return continueSessionAsync();
}

QCoro::Task<void> SessionLimitController::continueSessionAsync()
{
    if (!m_state.awaitingContinue)
        co_return;
    QPointer<SessionLimitController> self(this);
    // Clearing the flag before the wait makes a second call return at the check above instead of
    // starting a second reconnect.
    publish({m_state.cap, false});
    std::optional<Server> server;
    try {
        server = co_await m_catalogue.recommendedServer().future();
    } catch (...) {
        // No recommendation: the ended session's server below.
    }
    if (!self)
        co_return;
    if (!server)
        server = m_endedServer;
    // The local copy lives in the coroutine's frame through the reconnect, so the member can be
    // dropped first.
    m_endedServer.reset();
    if (server)
        co_await m_connection.reconnectAsync(*server);
}

void SessionLimitController::dismissContinue()
{
    m_endedServer.reset();
    // Back to idle: the user stays disconnected with no cap to show.
    if (m_state.awaitingContinue)
        publish({std::nullopt, false});
    // A block the kill switch kept through the sheet now shows with its banner.
    m_connection.capChoiceDismissed();
}

void SessionLimitController::handleLifecycle(AppLifecycle lifecycle)
{
    switch (lifecycle) {
    case AppLifecycle::paused:
    case AppLifecycle::detached:
        // The session stays connected; the cap is worked out again on resume.
        stopTimer();
        publish({std::nullopt, m_state.awaitingContinue});
        break;
    case AppLifecycle::resumed: {
        // A session that is already being ended must not get a new timer.
        if (m_ending || m_connection.connectionState() != ConnectionNotifier::VpnConnectionState::connected)
            break;
        stopTimer();
        const auto cap = resolveCap();
        publish({cap, m_state.awaitingContinue});
        if (!cap)
            break;
        // Time spent paused counts too: with a 90-minute cap and 85 minutes elapsed, the timer
        // gets 300,000 ms; at 95 minutes the session ends right away.
        const qint64 remaining = cap->count() - m_connection.connectionElapsed().value_or(0);
        if (remaining > 0)
            startTimer(remaining);
        else
            endSoon();
        break;
    }
    case AppLifecycle::inactive:
        break;
    }
}

void SessionLimitController::publish(SessionLimitState state)
{
    if (state == m_state)
        return;
    // Assigned before the signal, so that listeners read the new state.
    m_state = state;
    Q_EMIT sessionLimitChanged();
}

void SessionLimitController::setEnding(bool ending)
{
    if (ending == m_ending)
        return;
    m_ending = ending;
    Q_EMIT endingChanged();
}

QVariant SessionLimitController::capValue() const
{
    // An invalid QVariant reaches QML as undefined. The cast fixes the type to qint64, because the
    // integer type behind count() depends on the standard library.
    return m_state.cap ? QVariant(qint64(m_state.cap->count())) : QVariant();
}

QVariant SessionLimitController::sessionRemainingValue() const
{
    const auto remaining = sessionRemaining();
    return remaining ? QVariant(qint64(remaining->count())) : QVariant();
}

} // namespace selu
