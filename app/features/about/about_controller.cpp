#include "about_controller.h"

#include "core/config/app_config.h"
#include "core/config/build_settings.h"
#include "core/platform/url_launcher.h"
#include "core/providers/state_container.h"
#include "main/app_scope.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAbout, "selu.about")

namespace selu {

AboutController::AboutController(QObject *parent)
    : QObject(parent)
{
}

void AboutController::componentComplete()
{
    if (StateContainer *container = app::AppScope::containerOf(this))
        attach(*container);
    else
        qCWarning(lcAbout) << "About: no state container";
}

QString AboutController::version()
{
    return QString::fromLatin1(build::kVersion);
}

void AboutController::openPrivacy()
{
    open(ApiConfig::privacyUrl());
}

void AboutController::openTerms()
{
    open(ApiConfig::termsUrl());
}

void AboutController::open(const QString &url)
{
    if (m_container)
        m_container->get<UrlLauncher>().openExternal(QUrl(url));
}

} // namespace selu
