#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace selu {

class StateContainer;

// What the platform says about this computer.
struct PlatformDeviceInfo final {
    std::optional<QString> systemGuid;   // hardware-stable machine id; nothing when the system reports none
    std::optional<QString> computerName; // the name the user gave the computer
    std::optional<QString> osDescription;
    QString deviceType; // "macos" or "linux"
};

// Tells the backend who this computer is. Every field is empty until
// initialize() has run; each initialize() reads the platform afresh.
class DeviceInfoService {
    Q_DISABLE_COPY_MOVE(DeviceInfoService)
public:
    using Reader = std::function<PlatformDeviceInfo()>;

    // `reader` defaults to the running platform (tests hand in their own).
    explicit DeviceInfoService(Reader reader = {});
    virtual ~DeviceInfoService() = default;
    static std::unique_ptr<DeviceInfoService> create(StateContainer &container);

    // Reads the platform's device information; a platform failure rises to the caller.
    QCoro::Task<void> initialize();

    [[nodiscard]] bool isInitialized() const noexcept { return m_initialized; }
    [[nodiscard]] const std::optional<QString> &deviceId() const noexcept { return m_info.systemGuid; }
    [[nodiscard]] const std::optional<QString> &computerName() const noexcept { return m_info.computerName; }
    [[nodiscard]] const std::optional<QString> &osDescription() const noexcept { return m_info.osDescription; }
    // "macos" on macOS, "linux" on Linux; empty before initialize().
    [[nodiscard]] const QString &deviceType() const noexcept { return m_info.deviceType; }

    // "Name (OS)", or whichever of the two is known, or "Unknown Device".
    [[nodiscard]] QString getFullDeviceName() const;

    // The running platform's information.
    [[nodiscard]] static PlatformDeviceInfo readPlatform();

    // Linux: this app's own id for the machine, derived from the machine id
    // (the first file of `machineIdFiles` that holds one) with a keyed hash,
    // so the raw machine id never leaves the computer and other apps cannot
    // match ours. Stable for the machine; nothing when no machine id is found.
    [[nodiscard]] static std::optional<QString> appSpecificMachineId(
        const QStringList &machineIdFiles = {QStringLiteral("/etc/machine-id"),
                                             QStringLiteral("/var/lib/dbus/machine-id")});
    // The id for one machine id text (32 hex digits); nothing when it is not one.
    [[nodiscard]] static std::optional<QString> appSpecificIdFor(const QByteArray &machineIdText);
    // macOS: the computer name the user gave the Mac, as `scutil --get ComputerName`
    // (found on PATH, else in /usr/sbin) tells it; nothing when it cannot.
    [[nodiscard]] static std::optional<QString> computerNameFromScutil();
    // PRETTY_NAME of an os-release file's text, unquoted; nothing when absent or empty.
    [[nodiscard]] static std::optional<QString> prettyNameFromOsRelease(const QString &text);

private:
    Reader m_reader;
    PlatformDeviceInfo m_info;
    bool m_initialized = false;
};

} // namespace selu
