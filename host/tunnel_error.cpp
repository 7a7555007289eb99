/*
 * Maps each tunnel error to fixed text and builds the exception carrying it; the enum constructor
 * and system() both go through the private constructor.
 */
#include "tunnel_error.h"

namespace selu::host {

QString tunnelErrorDescription(TunnelError error)
{
    switch (error) {
    case TunnelError::alreadyConnected:
        return QStringLiteral("VPN tunnel is already connected");
    case TunnelError::invalidConfig:
        return QStringLiteral("Invalid VPN configuration");
    case TunnelError::connectionFailed:
        return QStringLiteral("Failed to establish VPN connection");
    case TunnelError::userCancelled:
        return QStringLiteral("Password prompt was cancelled");
    }
    // Reached only by a value outside the enumerators, which gets a null string.
    return {};
}

TunnelFailure::TunnelFailure(TunnelError error)
    : TunnelFailure(error, tunnelErrorDescription(error))
{
}

TunnelFailure TunnelFailure::system(const QString &description)
{
    return TunnelFailure(std::nullopt, description);
}

// The base is initialised first, so what() gets its UTF-8 copy before the description is moved
// from.
TunnelFailure::TunnelFailure(std::optional<TunnelError> error, QString description)
    : std::runtime_error(description.toStdString())
    , m_error(error)
    , m_description(std::move(description))
{
}

} // namespace selu::host
