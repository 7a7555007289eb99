#include "auth_screen_controller.h"

#include "core/models/auth_exception.h"
#include "core/platform/url_launcher.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAuthScreens, "selu.auth.screens")

namespace selu {

AuthScreenController::AuthScreenController(QObject *parent)
    : ContainerBound(parent)
{
}

AuthScreenController::~AuthScreenController() = default;

void AuthScreenController::close()
{
    if (m_closed)
        return;
    m_closed = true;
    onClosed();
}

void AuthScreenController::setParams(const QVariantMap &params)
{
    if (params == m_params)
        return;
    m_params = params;
    Q_EMIT paramsChanged();
}

std::optional<QString> AuthScreenController::param(const char *key) const
{
    const QVariant value = m_params.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

Router &AuthScreenController::router() const
{
    return container().get<Router>();
}

void AuthScreenController::showSnack(const QString &message, int durationMs)
{
    Q_EMIT snackRequested(message, durationMs);
}

void AuthScreenController::openWebPage(const QString &address)
{
    if (isAttached())
        container().get<UrlLauncher>().openExternal(QUrl(address));
}

void AuthScreenController::copyAccessToken(const QString &token)
{
    if (!isOpen() || token.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(token);
    showSnack(QStringLiteral("Token copied to clipboard"), kCopiedSnackMs);
}

void AuthScreenController::showFailure(std::exception_ptr failure, const char *context,
                                  const std::optional<QString> &prefix)
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const AuthException &e) {
        showSnack(e.message());
        return;
    } catch (const std::exception &e) {
        qCDebug(lcAuthScreens).noquote() << context << e.what();
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("unknown error");
    }
    if (prefix)
        showSnack(*prefix + text);
}

} // namespace selu
