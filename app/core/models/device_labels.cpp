/*
 * Turns a device's optional name and type into a display name and an icon key, each with a
 * fallback.
 */
#include "device_labels.h"

namespace selu::DeviceLabels {

QString name(const std::optional<QString> &deviceName)
{
    return deviceName && !deviceName->isEmpty() ? *deviceName : QStringLiteral("Unknown Device");
}

QString iconKey(const std::optional<QString> &deviceType, const QString &androidKey, const QString &iosKey)
{
    // A missing type becomes an empty text, which matches none of the names below and ends at
    // "devices", as "Android" with a capital does.
    const QString type = deviceType.value_or(QString());
    if (type == QLatin1String("android"))
        return androidKey;
    if (type == QLatin1String("ios"))
        return iosKey;
    if (type == QLatin1String("windows"))
        return QStringLiteral("desktop");
    if (type == QLatin1String("macos"))
        return QStringLiteral("laptop");
    if (type == QLatin1String("linux"))
        return QStringLiteral("computer");
    return QStringLiteral("devices");
}

} // namespace selu::DeviceLabels
