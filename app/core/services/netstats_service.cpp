#include "netstats_service.h"

#include "core/providers/state_container.h"

#include <runtime/method_channel.h>

#include <QVariantMap>

#include <cmath>
#include <limits>

namespace selu {

namespace {

const QString kTunnelChannel = QStringLiteral("com.seluvpn.vpn/tunnel");

constexpr qint64 kKiB = 1024;
constexpr qint64 kMiB = 1024 * 1024;
constexpr qint64 kGiB = 1024 * 1024 * 1024;

qint64 counter(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    if (!value.isValid() || value.isNull())
        return -1;
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    default:
        // Not an integer: no reading.
        return -1;
    }
}

// `value` with `digits` after the point, the nearest such text, halves away
// from zero. Extended precision keeps value * 10^digits exact for every
// double, so a true half is seen as one.
QString fixed(double value, int digits)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    long double scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    const long double scaled = std::roundl(static_cast<long double>(value) * scale);
    QString text = QString::number(static_cast<double>(scaled / scale), 'f', digits);
    // A value that rounds to zero carries no sign.
    if (scaled == 0 && text.startsWith(QLatin1Char('-')))
        text.remove(0, 1);
    return text;
}

// n / unit with `digits` after the point, computed on integers so large
// counts lose nothing.
QString fixedRatio(qint64 n, qint64 unit, int digits)
{
    __int128 scale = 1;
    for (int i = 0; i < digits; ++i)
        scale *= 10;
    // Round half away from zero; n is at least `unit` here, so positive.
    const __int128 num = static_cast<__int128>(n) * scale * 2 + unit;
    const __int128 q = num / (static_cast<__int128>(unit) * 2);
    const qint64 whole = static_cast<qint64>(q / scale);
    const qint64 frac = static_cast<qint64>(q % scale);
    return QStringLiteral("%1.%2").arg(whole).arg(frac, digits, 10, QLatin1Char('0'));
}

} // namespace

QString toString(NetstatsSource source)
{
    switch (source) {
    case NetstatsSource::tunnelUapi:
        return QStringLiteral("NetstatsSource.tunnelUapi");
    }
    return QStringLiteral("NetstatsSource.unknown");
}

NetstatsService::NetstatsService(runtime::MessageLink &link)
    : m_channel(std::make_unique<runtime::MethodChannel>(kTunnelChannel, &link))
{
}

NetstatsService::~NetstatsService() = default;

std::unique_ptr<NetstatsService> NetstatsService::create(StateContainer &container)
{
    return std::make_unique<NetstatsService>(container.link());
}

QCoro::Task<std::optional<NetstatsReading>> NetstatsService::getReading()
{
    QVariant answer;
    try {
        answer = co_await m_channel->invoke(QStringLiteral("getStats"));
    } catch (const runtime::PlatformError &) {
        co_return std::nullopt;
    } catch (const runtime::MissingHandlerError &) {
        co_return std::nullopt;
    }
    if (!answer.isValid() || answer.isNull())
        co_return std::nullopt;
    const QVariantMap map = answer.toMap();
    const qint64 rx = counter(map, QStringLiteral("rx_bytes"));
    const qint64 tx = counter(map, QStringLiteral("tx_bytes"));
    if (rx < 0 || tx < 0)
        co_return std::nullopt;
    // An older host has no handshake entry; -1 says it could not read one.
    const qint64 handshake = counter(map, QStringLiteral("last_handshake"));
    co_return NetstatsReading{rx, tx, NetstatsSource::tunnelUapi,
                              handshake >= 0 ? std::optional<qint64>(handshake) : std::nullopt};
}

std::pair<double, double> computeSpeedBps(const NetstatsReading &previous, const NetstatsReading &current,
                                          qint64 elapsedMs)
{
    if (elapsedMs < 1)
        return {0.0, 0.0};
    const auto delta = [](qint64 from, qint64 to) -> qint64 {
        // Widened so that extreme counters cannot overflow the subtraction.
        const __int128 d = static_cast<__int128>(to) - from;
        if (d < 0)
            return 0;
        if (d > std::numeric_limits<qint64>::max())
            return std::numeric_limits<qint64>::max();
        return static_cast<qint64>(d);
    };
    const double seconds = static_cast<double>(elapsedMs) / 1000.0;
    return {static_cast<double>(delta(previous.rxBytes, current.rxBytes)) / seconds,
            static_cast<double>(delta(previous.txBytes, current.txBytes)) / seconds};
}

QString formatBytes(qint64 bytes)
{
    if (bytes < kKiB)
        return QString::number(bytes) + QLatin1String(" B");
    if (bytes < kMiB)
        return fixedRatio(bytes, kKiB, 1) + QLatin1String(" KB");
    if (bytes < kGiB)
        return fixedRatio(bytes, kMiB, 1) + QLatin1String(" MB");
    return fixedRatio(bytes, kGiB, 2) + QLatin1String(" GB");
}

QString formatBps(double x)
{
    if (x < kKiB)
        return fixed(x, 0) + QLatin1String(" B/s");
    if (x < kMiB)
        return fixed(x / kKiB, 1) + QLatin1String(" KB/s");
    if (x < kGiB)
        return fixed(x / kMiB, 1) + QLatin1String(" MB/s");
    // Also where a rate that is not a number ends up.
    return fixed(x / kGiB, 2) + QLatin1String(" GB/s");
}

} // namespace selu
