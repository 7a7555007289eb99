// The WireGuard configuration as the app hands it over: parseConfig,
// formatConfig (the file wg reads on macOS), the value rules and the file the
// Linux runner takes. No crash and no hang on any text; what is formatted
// reads back to the same values.
#include "../fuzz_check.h"

#include <tunnel_config.h>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace selu::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(kMaxConfigBytes))
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    const ConfigMap parsed = parseConfig(text);
    const QString wgFile = formatConfig(text);

    // The wg file reads back to the parsed values, less the interface-only
    // keys, with AllowedIPs as its cleaned list; formatting it again changes nothing.
    ConfigMap expected = parsed;
    for (const char *key : {"Address", "DNS", "MTU", "Table", "PreUp", "PostUp", "PreDown", "PostDown", "SaveConfig"})
        expected.remove(QLatin1String(key));
    if (auto it = expected.find(QStringLiteral("AllowedIPs")); it != expected.end())
        *it = cleanedAllowedIps(*it);
    FUZZ_CHECK(parseConfig(wgFile) == expected);
    FUZZ_CHECK(formatConfig(wgFile) == wgFile);

    // A configuration whose values pass the rules gives a runner file that the
    // runner takes, reading back to the same file.
    const auto settings = settingsFromConfig(parsed, QStringLiteral("/private/seluvpn.conf"));
    if (settings && invalidValueReason(*settings).isEmpty()) {
        const QString file = formatTunnelFile(*settings);
        QString why;
        const auto read = readTunnelFile(file, settings->configPath, &why);
        FUZZ_CHECK(read.has_value());
        FUZZ_CHECK(formatTunnelFile(*read) == file);
        FUZZ_CHECK(read->privateKey == settings->privateKey && read->publicKey == settings->publicKey
                   && read->endpoint == settings->endpoint && read->presharedKey == settings->presharedKey
                   && read->keepalive == settings->keepalive);
        FUZZ_CHECK(allowedIpEntries(read->allowedIps) == allowedIpEntries(settings->allowedIps));
        FUZZ_CHECK(addressEntries(read->address) == addressEntries(settings->address));
        FUZZ_CHECK(read->dns.has_value() == settings->dns.has_value());
        if (read->dns)
            FUZZ_CHECK(dnsServers(*read->dns) == dnsServers(*settings->dns));
    }
    return 0;
}
