#pragma once

#include <QString>

#include <optional>

namespace selu::DeviceLabels {

// How the account's devices are named and drawn, on the devices screen and in
// the device-limit dialog alike.

// The device's name, or "Unknown Device" when it has none.
[[nodiscard]] QString name(const std::optional<QString> &deviceName);

// The name in Icons for a device type: exact, case-sensitive matches, and the
// generic devices icon for anything else or nothing. The two screens draw the
// two phone systems differently, so those keys are the caller's.
[[nodiscard]] QString iconKey(const std::optional<QString> &deviceType, const QString &androidKey,
                              const QString &iosKey);

} // namespace selu::DeviceLabels
