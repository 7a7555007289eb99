#include "stats_format.h"

#include <QJSEngine>

#include <cmath>

namespace selu {

namespace {
const QString kDash = QStringLiteral("—");
}

QString statsServerText(const std::optional<Server> &server)
{
    if (!server)
        return kDash;
    return server->city + QStringLiteral(" (") + server->countryCode.toUpper() + QLatin1Char(')');
}

QString statsLoadText(const std::optional<Server> &server)
{
    if (!server)
        return kDash;
    // std::round takes halves away from zero (37.5 gives 38, 2.5 gives 3).
    return QString::number(static_cast<qint64>(std::round(server->loadPercent()))) + QLatin1Char('%');
}

QString statsAddressText(const std::optional<Server> &server)
{
    if (!server)
        return kDash;
    if (server->publicIp && !server->publicIp->isEmpty())
        return *server->publicIp;
    return server->hostname.isEmpty() ? kDash : server->hostname;
}

StatsFormat *StatsFormat::create(QQmlEngine *, QJSEngine *)
{
    auto *format = new StatsFormat;
    QJSEngine::setObjectOwnership(format, QJSEngine::JavaScriptOwnership);
    return format;
}

} // namespace selu
