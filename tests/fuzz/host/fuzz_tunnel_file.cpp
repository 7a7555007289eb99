// What the Linux runner does with the file a caller hands it, as root: read
// it strictly, and when it is taken write root's file for wg and build the
// scripts. No crash and no hang on any bytes; a file that is taken has only
// valid values, and the runner's own rewriting of it is taken again unchanged.
#include "../fuzz_check.h"

#include <linux/linux_scripts.h>
#include <tunnel_config.h>

#include <QStringDecoder>

#include <cstddef>
#include <cstdint>

using namespace selu::host;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > size_t(kMaxTunnelFileBytes) + 1)
        return 0;
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (utf8.hasError())
        return 0; // the runner refuses what is not UTF-8 before reading it

    QString why;
    const auto settings = readTunnelFile(text, QStringLiteral("/run/seluvpn/wg.conf"), &why);
    if (!settings) {
        FUZZ_CHECK(!why.isEmpty());
        return 0;
    }
    FUZZ_CHECK(invalidValueReason(*settings).isEmpty());
    const QString file = formatTunnelFile(*settings);
    const auto again = readTunnelFile(file, settings->configPath, &why);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(formatTunnelFile(*again) == file);

    // Root's file for wg: keys and peer only.
    const ConfigMap wg = parseConfig(formatConfig(file));
    FUZZ_CHECK(!wg.contains(QStringLiteral("Address")) && !wg.contains(QStringLiteral("DNS")));
    FUZZ_CHECK(wg.value(QStringLiteral("PrivateKey")) == settings->privateKey);

    static const LinuxScriptPlaces places = [] {
        LinuxScriptPlaces p;
        p.wireguardGo = QStringLiteral("/usr/bin/wireguard-go");
        p.wg = QStringLiteral("/usr/bin/wg");
        return p;
    }();
    const QString script = linuxSetupScript(places, *settings);
    // No key ever appears in a script: wg reads them from root's file.
    FUZZ_CHECK(!script.contains(settings->privateKey));
    return 0;
}
