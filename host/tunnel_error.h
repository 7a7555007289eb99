#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace selu::host {

// The manager's own failures, each with the text the channel sends as its message.
enum class TunnelError {
    alreadyConnected, // a start arrived while the tunnel is up
    invalidConfig,    // a required key is missing or a value cannot be handed to a command
    connectionFailed, // the setup script ended with a non-zero status
    userCancelled,    // the administrator prompt was dismissed
};

[[nodiscard]] QString tunnelErrorDescription(TunnelError error);

// What a start or stop completes with when it fails: either one of the
// manager's own errors or a system error (a file that cannot be written, a
// program that cannot be launched) carrying the system's description.
class TunnelFailure final : public std::runtime_error {
public:
    explicit TunnelFailure(TunnelError error);
    static TunnelFailure system(const QString &description);

    // Empty for a system error.
    [[nodiscard]] std::optional<TunnelError> error() const noexcept { return m_error; }
    [[nodiscard]] const QString &description() const noexcept { return m_description; }

private:
    TunnelFailure(std::optional<TunnelError> error, QString description);

    std::optional<TunnelError> m_error;
    QString m_description;
};

} // namespace selu::host
