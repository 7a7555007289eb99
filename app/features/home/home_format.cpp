#include "home_format.h"

#include "core/models/server.h"
#include "core/theme/bundled_fonts.h"
#include "core/services/netstats_service.h"

#include <QJSEngine>

namespace selu {

ServerQuality ServerQuality::fromLoad(double load)
{
    if (load < 40)
        return {QStringLiteral("Optimal"), QColor(0xFF10B981)};
    if (load < 70)
        return {QStringLiteral("Excellent"), QColor(0xFF34D399)};
    if (load < 90)
        return {QStringLiteral("Good"), QColor(0xFFF59E0B)};
    return {QStringLiteral("Busy"), QColor(0xFFEF4444)};
}

QString formatElapsed(qint64 elapsedMs)
{
    const qint64 total = std::max<qint64>(0, elapsedMs) / 1000;
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return two(total / 3600) + QLatin1Char(':') + two(total / 60 % 60) + QLatin1Char(':') + two(total % 60);
}

QString formatRemaining(qint64 remainingMs)
{
    const qint64 seconds = std::max<qint64>(0, remainingMs) / 1000;
    if (remainingMs < 60'000)
        return QStringLiteral("%1s left").arg(seconds);
    return QStringLiteral("%1 min left").arg((seconds + 59) / 60);
}

HomeFormat *HomeFormat::create(QQmlEngine *, QJSEngine *)
{
    auto *format = new HomeFormat;
    QJSEngine::setObjectOwnership(format, QJSEngine::JavaScriptOwnership);
    return format;
}

QString HomeFormat::bps(double rate)
{
    return formatBps(rate);
}

QString HomeFormat::bytes(qint64 count)
{
    return formatBytes(count);
}

QString HomeFormat::countryName(const QString &code)
{
    return CountryLookup::name(code);
}

QString HomeFormat::flag(const QString &code)
{
    // The colour emoji font is registered only once a flag is shown.
    ensureEmojiFont();
    return CountryLookup::flag(code);
}

QString HomeFormat::statusText(const QString &state)
{
    if (state == QLatin1String("connecting"))
        return QStringLiteral("CONNECTING…");
    if (state == QLatin1String("connected"))
        return QStringLiteral("YOU ARE CONNECTED");
    if (state == QLatin1String("disconnecting"))
        return QStringLiteral("DISCONNECTING…");
    if (state == QLatin1String("error"))
        return QStringLiteral("CONNECTION FAILED");
    return QStringLiteral("NOT CONNECTED");
}

QColor HomeFormat::statusColor(const QString &state)
{
    if (state == QLatin1String("connecting") || state == QLatin1String("disconnecting"))
        return QColor(0xFFF59E0B);
    if (state == QLatin1String("connected"))
        return QColor(0xFF10B981);
    if (state == QLatin1String("error"))
        return QColor(0xFFEF4444);
    return QColor(0xFF647B70);
}

QString HomeFormat::serverDetail(const QString &countryCode, qint64 id, const QString &publicIp,
                                 const QString &hostname)
{
    QString text = countryCode.toUpper() + QLatin1Char('-') + QString::number(id);
    if (!publicIp.isEmpty())
        return text + QStringLiteral("  ·  ") + publicIp;
    if (!hostname.isEmpty())
        return text + QStringLiteral("  ·  ") + hostname;
    return text + QStringLiteral("  ·  —");
}

} // namespace selu
