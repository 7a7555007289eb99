#pragma once

#include <QString>

namespace selu {

// Where the backend lives. The base URL is a build setting; for development
// the environment variable SELUVPN_API_BASE_URL replaces it at run time.
namespace AppConfig {
[[nodiscard]] QString apiBaseUrl();
// The base URL without a trailing "/api" (unchanged when it has none).
[[nodiscard]] QString webBaseUrl();
[[nodiscard]] QString webBaseUrlFor(const QString &apiBaseUrl);
[[nodiscard]] QString supportEmail();
} // namespace AppConfig

// The service's web pages, opened in the user's browser.
namespace ApiConfig {
[[nodiscard]] QString termsUrl();
[[nodiscard]] QString privacyUrl();
[[nodiscard]] QString registerUrl();
[[nodiscard]] QString buyTokenUrl();
[[nodiscard]] QString dashboardUrl();
[[nodiscard]] QString faqUrl();
} // namespace ApiConfig

} // namespace selu
