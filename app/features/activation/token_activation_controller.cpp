#include "token_activation_controller.h"

#include "core/config/app_config.h"
#include "core/models/token_format.h"
#include "core/platform/url_launcher.h"
#include "core/providers/auth_state_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "core/services/deep_link_service.h"
#include "token_screens.h"

#include <QLoggingCategory>
#include <QPointer>

#include <utility>

Q_LOGGING_CATEGORY(lcActivation, "selu.activation")

namespace selu {

TokenActivationController::TokenActivationController(QObject *parent)
    : ContainerBound(parent)
    , m_deviceLimit(new DeviceLimitController(this))
{
    // A device made room: try the refused token again, without the field check.
    connect(m_deviceLimit, &DeviceLimitController::deviceRemoved, this, [this] {
        if (container() && !m_activating)
            (void)runActivation(true, m_deviceLimit->token()); // detached; catches everything
    });
}

TokenActivationController::~TokenActivationController() = default;

void TokenActivationController::attached(StateContainer &container)
{
    m_deviceLimit->setContainer(&container);
    if (!m_initialToken.isEmpty())
        setToken(m_initialToken.toUpper());
    container.get<TokenScreens>().add(this);
}

void TokenActivationController::setRoutePath(const QString &path)
{
    if (path == m_routePath)
        return;
    m_routePath = path;
    Q_EMIT routePathChanged();
}

void TokenActivationController::setInitialToken(const QString &token)
{
    if (token == m_initialToken)
        return;
    m_initialToken = token;
    Q_EMIT initialTokenChanged();
}

void TokenActivationController::setToken(const QString &token)
{
    if (token == m_token)
        return;
    m_token = token;
    Q_EMIT tokenChanged();
}

void TokenActivationController::setScanning(bool scanning)
{
    if (scanning == m_scanning)
        return;
    m_scanning = scanning;
    Q_EMIT scanningChanged();
}

void TokenActivationController::setFieldError(const QString &text)
{
    if (text == m_fieldError)
        return;
    m_fieldError = text;
    Q_EMIT fieldErrorChanged();
}

void TokenActivationController::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}

void TokenActivationController::setActivating(bool activating)
{
    if (activating == m_activating)
        return;
    m_activating = activating;
    Q_EMIT activatingChanged();
}

QUrl TokenActivationController::buyTokenUrl()
{
    return QUrl(ApiConfig::buyTokenUrl());
}

QUrl TokenActivationController::termsUrl()
{
    return QUrl(ApiConfig::termsUrl());
}

QUrl TokenActivationController::privacyUrl()
{
    return QUrl(ApiConfig::privacyUrl());
}

QUrl TokenActivationController::registerUrl()
{
    return QUrl(ApiConfig::registerUrl());
}

bool TokenActivationController::isDeviceLimitMessage(const QString &message)
{
    return message.contains(QLatin1String("device limit"), Qt::CaseInsensitive);
}

void TokenActivationController::activate(bool skipValidation)
{
    if (!container() || m_activating)
        return;
    // Detached: runActivation catches everything.
    (void)runActivation(skipValidation);
}

QCoro::Task<void> TokenActivationController::runActivation(bool skipValidation, std::optional<QString> token)
{
    if (!container() || m_activating)
        co_return;
    if (!skipValidation) {
        const std::optional<QString> problem = TokenFormat::checkField(m_token);
        setFieldError(problem.value_or(QString()));
        if (problem)
            co_return;
    }
    QPointer<TokenActivationController> self(this);
    StateContainer &state = *container();
    // The token of this request. The field may change while it runs; a
    // refusal concerns this token, so the device-limit dialog lists and
    // removes its devices.
    const QString sent = token.value_or(m_token);
    setActivating(true);
    setErrorText(QString());

    std::exception_ptr error;
    try {
        // Sent as typed: the account service trims and upper-cases it.
        co_await state.get<AuthStateNotifier>().activateToken(sent);
    } catch (...) {
        error = std::current_exception();
    }
    // The screen was closed meanwhile: the result is dropped.
    if (!self)
        co_return;
    const QString linked = std::exchange(m_waitingLink, QString());
    if (!error) {
        state.get<ServerCatalogue>().reloadForNewAccount();
        setActivating(false);
        state.get<Router>().go(QStringLiteral("/"));
        // A link that came meanwhile is not lost: signed in now, the app root
        // offers to switch to it (unless it is the token just activated).
        if (!linked.isEmpty() && linked.trimmed().toUpper() != sent.trimmed().toUpper())
            state.get<DeepLinkService>().publishToken(linked);
        co_return;
    }
    const QString failure = tokenFailureText(error);
    qCDebug(lcActivation).noquote() << "Activation failed:" << failure;
    if (!linked.isEmpty()) {
        // The field holds the linked token now: the failure of the one before
        // is no longer the user's concern, and its devices are not this token's.
        setActivating(false);
        activate(false);
        co_return;
    }
    if (isDeviceLimitMessage(failure)) {
        if (!sent.isEmpty())
            m_deviceLimit->openFor(sent);
    } else {
        setErrorText(failure);
    }
    setActivating(false);
}

void TokenActivationController::takeScannedToken(const QString &token)
{
    if (!TokenFormat::isTokenLike(token))
        return;
    setToken(token.toUpper());
    setScanning(false);
    // Here a medium haptic tap would confirm the scan. Desktop computers have
    // no haptic engine to play it on, so this step does nothing.
}

void TokenActivationController::takeLinkToken(const QString &token)
{
    // The link is what the user acts on now: whatever covered the field goes.
    if (m_deviceLimit->isOpen())
        m_deviceLimit->cancel();
    setScanning(false);
    setToken(token.toUpper());
    if (!TokenFormat::isTokenLike(m_token))
        return;
    if (m_activating)
        m_waitingLink = token;
    else
        activate(false);
}

bool TokenActivationController::openLink(const QUrl &url)
{
    if (!container())
        return false;
    return container()->get<UrlLauncher>().openExternal(url);
}

} // namespace selu
