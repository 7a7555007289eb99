#include "tunnel_backend.h"

#include "linux/linux_tunnel_backend.h"
#include "macos/macos_tunnel_backend.h"

namespace selu::host {

Platform nativePlatform()
{
#ifdef Q_OS_MACOS
    return Platform::MacOS;
#else
    return Platform::Linux;
#endif
}

std::unique_ptr<TunnelBackend> createTunnelBackend(Platform platform)
{
    switch (platform) {
    case Platform::MacOS:
        return std::make_unique<MacosTunnelBackend>();
    case Platform::Linux:
        return std::make_unique<LinuxTunnelBackend>();
    }
    return nullptr;
}

QString toolFromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

} // namespace selu::host
