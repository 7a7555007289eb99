/*
 * Resolves the backend's base address and builds the web page addresses from it, so an override in
 * the environment moves the pages along with the API. The result is not cached: the environment is
 * read again for each page address.
 */
#include "app_config.h"

#include "core/config/build_settings.h"

namespace selu {

namespace AppConfig {

QString apiBaseUrl()
{
    const QString overridden = qEnvironmentVariable("SELUVPN_API_BASE_URL");
    // A variable set to an empty string counts as unset.
    return overridden.isEmpty() ? QString::fromUtf8(build::kApiBaseUrl) : overridden;
}

QString webBaseUrlFor(const QString &base)
{
    // Four is the length of "/api": "x/api" becomes "x", while "x/api/" does not match and stays
    // as it is.
    return base.endsWith(QLatin1String("/api")) ? base.chopped(4) : base;
}

QString webBaseUrl()
{
    return webBaseUrlFor(apiBaseUrl());
}

QString supportEmail()
{
    return QString::fromUtf8(build::kSupportEmail);
}

} // namespace AppConfig

namespace ApiConfig {
QString termsUrl() { return AppConfig::webBaseUrl() + QStringLiteral("/terms"); }
QString privacyUrl() { return AppConfig::webBaseUrl() + QStringLiteral("/privacy"); }
QString registerUrl() { return AppConfig::webBaseUrl() + QStringLiteral("/register"); }
QString buyTokenUrl() { return AppConfig::webBaseUrl() + QStringLiteral("/buy"); }
QString dashboardUrl() { return AppConfig::webBaseUrl() + QStringLiteral("/dashboard"); }
QString faqUrl() { return AppConfig::webBaseUrl() + QStringLiteral("/faq"); }
} // namespace ApiConfig

} // namespace selu
