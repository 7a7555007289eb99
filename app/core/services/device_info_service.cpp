#include "device_info_service.h"

#include "core/providers/state_container.h"

#include <QFile>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUuid>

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
#if defined(Q_OS_MACOS)
    // The hardware's platform UUID, which the system offers for exactly this use.
    info.systemGuid = nonEmpty(QString::fromUtf8(QSysInfo::machineUniqueId()));
    info.computerName = computerNameFromScutil();
    if (!info.computerName)
        info.computerName = nonEmpty(QSysInfo::machineHostName());
    info.osDescription = QStringLiteral("macOS ") + QSysInfo::productVersion();
    info.deviceType = QStringLiteral("macos");
#else
    info.systemGuid = appSpecificMachineId();
    info.computerName = nonEmpty(QSysInfo::machineHostName());
    info.osDescription = linuxPrettyName();
    info.deviceType = QStringLiteral("linux");
#endif
    return info;
}

namespace {
// This app's fixed key for deriving its id from the machine id. Not a secret:
// it only makes our id differ from every other app's for the same machine.
constexpr unsigned char kAppIdKey[16] = {0xba, 0x58, 0x7c, 0x3a, 0xd8, 0x1d, 0x4f, 0x86,
                                         0x81, 0xdb, 0x8f, 0x5a, 0x83, 0xe5, 0x39, 0x3f};
} // namespace

std::optional<QString> DeviceInfoService::appSpecificIdFor(const QByteArray &machineIdText)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-fA-F]{32}$"));
    const QByteArray text = machineIdText.trimmed();
    if (!shape.match(QString::fromLatin1(text)).hasMatch())
        return std::nullopt;
    const QByteArray id = QByteArray::fromHex(text);
    if (id == QByteArray(16, '\0'))
        return std::nullopt; // not yet initialised by the system
    QByteArray mac = QMessageAuthenticationCode::hash(
        id, QByteArray(reinterpret_cast<const char *>(kAppIdKey), sizeof kAppIdKey), QCryptographicHash::Sha256);
    // The first 128 bits as a UUID of version 4, the shape of the Mac's system GUID.
    mac.truncate(16);
    mac[6] = char((mac[6] & 0x0F) | 0x40);
    mac[8] = char((mac[8] & 0x3F) | 0x80);
    return QUuid::fromRfc4122(mac).toString(QUuid::WithoutBraces);
}

std::optional<QString> DeviceInfoService::appSpecificMachineId(const QStringList &machineIdFiles)
{
    for (const QString &path : machineIdFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (auto id = appSpecificIdFor(file.read(256)))
            return id;
    }
    return std::nullopt;
}

std::optional<QString> DeviceInfoService::computerNameFromScutil()
{
    QString program = QStandardPaths::findExecutable(QStringLiteral("scutil"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("scutil"), {QStringLiteral("/usr/sbin")});
    if (program.isEmpty())
        return std::nullopt;
    QProcess scutil;
    scutil.start(program, {QStringLiteral("--get"), QStringLiteral("ComputerName")}, QIODevice::ReadOnly);
    // It answers at once; the bound only keeps a broken system from holding us up.
    if (!scutil.waitForFinished(3000)) {
        scutil.kill();
        scutil.waitForFinished(1000);
        return std::nullopt;
    }
    if (scutil.exitStatus() != QProcess::NormalExit || scutil.exitCode() != 0)
        return std::nullopt;
    return nonEmpty(QString::fromUtf8(scutil.readAllStandardOutput()));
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
