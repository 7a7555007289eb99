#pragma once

#include "router.h"

#include <QJsonArray>

#include <optional>

namespace selu::devbackend::web {

// The pages of the service's web site that the app opens in the browser: the
// site lives at the API's address without its "/api". Small static HTML; the
// pages that sell list the seed's plans. Nothing for a path that is no page;
// a 405 ApiError for a page asked with another method than GET.
[[nodiscard]] std::optional<ApiResponse> page(const ApiRequest &request, const QJsonArray &plans);

// An access token that a page may show and put into a link: letters, digits
// and single hyphens, at most 64 characters.
[[nodiscard]] bool isPlainToken(const QString &token);

} // namespace selu::devbackend::web
