#include "device_info_service.h"

#include "core/providers/state_container.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace selu {

namespace {
std::optional<QString> nonEmpty(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

#if !defined(Q_OS_MACOS)
std::optional<QString> linuxPrettyName()
{
    // The distribution's own name for itself; /usr/lib/os-release is the fallback the format defines.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        if (auto name = DeviceInfoService::prettyNameFromOsRelease(QString::fromUtf8(file.readAll())))
            return name;
    }
    return nonEmpty(QSysInfo::prettyProductName());
}
#endif
} // namespace

DeviceInfoService::DeviceInfoService(Reader reader)
    : m_reader(reader ? std::move(reader) : Reader(&DeviceInfoService::readPlatform))
{
}

std::unique_ptr<DeviceInfoService> DeviceInfoService::create(StateContainer &)
{
    return std::make_unique<DeviceInfoService>();
}

QCoro::Task<void> DeviceInfoService::initialize()
{
    m_info = m_reader();
    m_initialized = true;
    co_return;
}

QString DeviceInfoService::getFullDeviceName() const
{
    const auto &name = m_info.computerName;
    const auto &os = m_info.osDescription;
    if (name && os)
        return *name + QStringLiteral(" (") + *os + QLatin1Char(')');
    if (name)
        return *name;
    if (os)
        return *os;
    return QStringLiteral("Unknown Device");
}

PlatformDeviceInfo DeviceInfoService::readPlatform()
{
    PlatformDeviceInfo info;
    info.systemGuid = nonEmpty(QString::fromUtf8(QSysInfo::machineUniqueId()));
    info.computerName = nonEmpty(QSysInfo::machineHostName());
#if defined(Q_OS_MACOS)
    info.osDescription = QStringLiteral("macOS ") + QSysInfo::productVersion();
    info.deviceType = QStringLiteral("macos");
#else
    info.osDescription = linuxPrettyName();
    info.deviceType = QStringLiteral("linux");
#endif
    return info;
}

std::optional<QString> DeviceInfoService::prettyNameFromOsRelease(const QString &text)
{
    static const QRegularExpression line(QStringLiteral(R"(^\s*PRETTY_NAME\s*=\s*(.*?)\s*$)"),
                                         QRegularExpression::MultilineOption);
    const auto match = line.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    QString value = match.captured(1);
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''))
        && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
    return nonEmpty(value);
}

} // namespace selu
