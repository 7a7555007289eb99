/*
 * Supplies the version text and passes the privacy and terms addresses through one helper to the
 * container's UrlLauncher.
 */
#include "about_controller.h"

#include "core/config/app_config.h"
#include "core/config/build_settings.h"
#include "core/platform/url_launcher.h"
#include "core/providers/state_container.h"

#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcAbout, "selu.about")

namespace selu {

AboutController::AboutController(QObject *parent)
    : ContainerBound(parent)
{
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
    // Without a container there is no launcher to ask, so the request is dropped.
    if (container())
        container()->get<UrlLauncher>().openExternal(QUrl(url));
}

} // namespace selu
