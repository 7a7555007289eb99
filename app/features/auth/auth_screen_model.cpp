#include "auth_screen_model.h"

#include "core/platform/url_launcher.h"
#include "core/providers/state_container.h"
#include "core/router/router.h"
#include "main/app_scope.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAuthScreens, "selu.auth.screens")

namespace selu {

AuthScreenModel::AuthScreenModel(QObject *parent)
    : QObject(parent)
{
}

AuthScreenModel::~AuthScreenModel() = default;

void AuthScreenModel::componentComplete()
{
    if (StateContainer *found = app::AppScope::containerOf(this))
        attach(*found);
    else
        qCWarning(lcAuthScreens) << "AuthScreenModel: no state container";
}

void AuthScreenModel::attach(StateContainer &container)
{
    if (m_container)
        return;
    m_container = &container;
    onAttached();
}

void AuthScreenModel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    onClosed();
}

void AuthScreenModel::back()
{
    if (isOpen())
        router().pop();
}

void AuthScreenModel::setParams(const QVariantMap &params)
{
    if (params == m_params)
        return;
    m_params = params;
    Q_EMIT paramsChanged();
}

std::optional<QString> AuthScreenModel::param(const char *key) const
{
    const QVariant value = m_params.value(QString::fromLatin1(key));
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

Router &AuthScreenModel::router() const
{
    return m_container->get<Router>();
}

void AuthScreenModel::showSnack(const QString &message, int durationMs)
{
    Q_EMIT snackRequested(message, durationMs);
}

void AuthScreenModel::openWebPage(const QString &address)
{
    if (m_container)
        m_container->get<UrlLauncher>().openExternal(QUrl(address));
}

void AuthScreenModel::copyToClipboard(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QString AuthScreenModel::failureText(const std::exception &error)
{
    return QString::fromUtf8(error.what());
}

} // namespace selu
