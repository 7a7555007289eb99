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
#ifdef SELU_TOOL_OVERRIDES
    const QString value = name ? qEnvironmentVariable(name) : QString();
    return value.isEmpty() ? fallback : value;
#else
    // A shipped program runs only the system's tools and the installed
    // runner: nothing in its environment can swap what gets root.
    (void)name;
    return fallback;
#endif
}

} // namespace selu::host

namespace selu::host {

bool isAllowedServiceLiteral(const QString &service)
{
    const QString host = endpointHost(service);
    const QString port = endpointPort(service);
    if (port.isEmpty() || port.size() > 5 || port.startsWith(QLatin1Char('0')))
        return false;
    for (const QChar c : port) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    if (port.toUInt() > 65535)
        return false;
    if (isIpv4Literal(host))
        return service == host + QLatin1Char(':') + port;
    return isIpv6Literal(host) && service == QLatin1Char('[') + host + QStringLiteral("]:") + port;
}

QStringList checkedAllowedServices(const KillSwitchSettings &killSwitch)
{
    QStringList services;
    for (const QString &service : killSwitch.allowedServices) {
        if (isAllowedServiceLiteral(service))
            services << service;
    }
    return services;
}

} // namespace selu::host
