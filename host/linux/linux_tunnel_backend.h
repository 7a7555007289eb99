#pragma once

#include "../tunnel_backend.h"

namespace selu::host {

// Placeholder until the Linux tunnel lands: every run fails with a system error.
class LinuxTunnelBackend final : public TunnelBackend {
public:
    [[nodiscard]] Platform platform() const override { return Platform::Linux; }
    [[nodiscard]] QString privateDirectory(bool create) const override;
    [[nodiscard]] QString buildSetupScript(const TunnelSettings &settings) const override;
    [[nodiscard]] QString teardownScript() const override;
    bool runWithAdminPrivileges(const QString &script) override;
    bool isTunnelAlive() override { return false; }
    std::optional<TransferReading> readTransfer() override { return std::nullopt; }
};

} // namespace selu::host
