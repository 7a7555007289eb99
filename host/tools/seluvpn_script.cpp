// Prints what the tunnel manager would hand to the system for a configuration
// file: the setup script, the teardown script or the WireGuard file it writes
// (for Linux, the file the privileged runner takes).
#include "../linux/linux_tunnel_backend.h"
#include "../macos/macos_tunnel_backend.h"
#include "../tunnel_config.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace selu::host;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("seluvpn-script"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Print the tunnel scripts generated for a WireGuard configuration."));
    parser.addHelpOption();
    const QCommandLineOption platformOption(QStringLiteral("platform"), QStringLiteral("macos or linux."),
                                            QStringLiteral("name"));
    const QCommandLineOption teardownOption(QStringLiteral("teardown"), QStringLiteral("Print the teardown script."));
    const QCommandLineOption wgFileOption(QStringLiteral("wg-file"), QStringLiteral("Print the WireGuard file the host writes."));
    parser.addOptions({platformOption, teardownOption, wgFileOption});
    parser.addPositionalArgument(QStringLiteral("CONFIG_FILE"), QStringLiteral("WireGuard configuration."));
    parser.process(app);

    QTextStream err(stderr);
    const QString platformName = parser.value(platformOption);
    Platform platform;
    if (platformName == QLatin1String("macos")) {
        platform = Platform::MacOS;
    } else if (platformName == QLatin1String("linux")) {
        platform = Platform::Linux;
    } else {
        err << "seluvpn-script: --platform must be macos or linux\n";
        return 2;
    }
    if (parser.isSet(teardownOption) && parser.isSet(wgFileOption)) {
        err << "seluvpn-script: --teardown and --wg-file exclude each other\n";
        return 2;
    }

    MacosTunnelBackend macos;
    LinuxTunnelBackend linux;
    const auto setupScript = [&](const TunnelSettings &s) {
        if (platform == Platform::Linux)
            return linuxSetupScript(linux.options(), s);
        // Root copies wireguard-go only with the digest read here.
        auto wireguardGo = macos.wireguardGoSource();
        if (!wireguardGo) {
            err << "seluvpn-script: cannot read " << macos.wireguardGoPath() << "; its digest is left empty\n";
            wireguardGo = WireGuardGoSource{macos.wireguardGoPath(), {}};
        }
        return macosSetupScript(macos.options(), *wireguardGo, s);
    };
    QTextStream out(stdout);
    if (parser.isSet(teardownOption)) {
        out << (platform == Platform::MacOS ? macosTeardownScript(macos.options()) : linuxTeardownScript(linux.options()));
        return 0;
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 1) {
        err << "seluvpn-script: exactly one CONFIG_FILE is needed\n";
        return 2;
    }
    QFile file(positional.constFirst());
    if (!file.open(QIODevice::ReadOnly)) {
        err << "seluvpn-script: cannot read " << file.fileName() << ": " << file.errorString() << "\n";
        return 1;
    }
    const QString text = QString::fromUtf8(file.readAll());
    const QString configPath = (platform == Platform::MacOS ? macos.privateDirectory(false) : linux.privateDirectory(false))
        + QStringLiteral("/seluvpn.conf");
    QString why;
    auto settings = settingsFromConfig(parseConfig(text), configPath, &why);
    if (settings)
        why = invalidValueReason(*settings);
    if (!settings || !why.isEmpty()) {
        err << "seluvpn-script: Invalid VPN configuration (" << why << ")\n";
        return 1;
    }
    if (parser.isSet(wgFileOption)) {
        out << (platform == Platform::MacOS ? macos.wireGuardFile(text, *settings) : linux.wireGuardFile(text, *settings));
        return 0;
    }
    // On Linux the runner writes root's own file for `wg setconf` and names it in the script.
    if (platform == Platform::Linux)
        settings->configPath = linux.options().runDir + QStringLiteral("/wg.conf");
    out << setupScript(*settings);
    return 0;
}
