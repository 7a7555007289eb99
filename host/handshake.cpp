/*
 * Reads the latest handshake time out of the two text forms in which WireGuard reports it. Both
 * parsers skip lines they do not recognise, pass each time through the same strict digit check and
 * keep the highest, so 0 and nothing stay distinct results.
 */
#include "handshake.h"

#include <QStringList>

#include <algorithm>

namespace selu::host {

namespace {

// A non-negative count of seconds written in plain decimal digits.
std::optional<qint64> seconds(QStringView text)
{
    // Eighteen digits always fit a qint64, so the conversion below cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    return text.toLongLong();
}

} // namespace

std::optional<qint64> parseLatestHandshakes(const QString &wgOutput)
{
    std::optional<qint64> latest;
    const QStringList lines = wgOutput.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList fields = line.trimmed().split(QLatin1Char('\t'));
        // A key is 44 characters of base64; anything else is not a peer line.
        if (fields.size() != 2 || fields.at(0).size() != 44)
            continue;
        // seconds() gives no negative value, so starting from 0 is harmless: 0, 1700000000 and 5
        // give 1700000000.
        if (const auto value = seconds(fields.at(1)))
            latest = std::max(latest.value_or(0), *value);
    }
    return latest;
}

std::optional<qint64> parseUapiHandshakes(const QString &answer)
{
    std::optional<qint64> latest;
    bool inPeer = false;
    const QStringList lines = answer.split(QLatin1Char('\n'));
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QStringView key = QStringView(line).left(eq);
        const QStringView value = QStringView(line).mid(eq + 1);
        if (key == QLatin1String("public_key")) {
            // Stays set for later peers, since the highest time wins whichever peer it belongs to.
            inPeer = true;
        } else if (key == QLatin1String("last_handshake_time_sec") && inPeer) {
            if (const auto s = seconds(value))
                latest = std::max(latest.value_or(0), *s);
        } else if (key == QLatin1String("errno") && value != QLatin1String("0")) {
            return std::nullopt;
        }
    }
    return latest;
}

} // namespace selu::host
