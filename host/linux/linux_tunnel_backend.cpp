#include "linux_tunnel_backend.h"

#include "../private_files.h"
#include "../tunnel_error.h"

#include <QDir>

namespace selu::host {

QString LinuxTunnelBackend::privateDirectory(bool create) const
{
    return create ? ensurePrivateDirectory(QDir::tempPath()) : privateDirectoryPath(QDir::tempPath());
}

QString LinuxTunnelBackend::buildSetupScript(const TunnelSettings &) const
{
    return {};
}

QString LinuxTunnelBackend::teardownScript() const
{
    return {};
}

bool LinuxTunnelBackend::runWithAdminPrivileges(const QString &)
{
    throw TunnelFailure::system(QStringLiteral("The Linux tunnel is not implemented yet"));
}

} // namespace selu::host
