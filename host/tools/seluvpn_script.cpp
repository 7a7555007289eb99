// Prints what the tunnel manager would hand to the system for a configuration
// file: the setup script, the teardown script or the file `wg setconf` reads.
#include "../tunnel_backend.h"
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
    const QCommandLineOption wgFileOption(QStringLiteral("wg-file"), QStringLiteral("Print the file for wg setconf."));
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

    const auto backend = createTunnelBackend(platform);
    QTextStream out(stdout);
    if (parser.isSet(teardownOption)) {
        const QString script = backend->teardownScript();
        if (script.isEmpty()) {
            err << "seluvpn-script: not implemented yet for " << platformName << "\n";
            return 1;
        }
        out << script;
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
    if (parser.isSet(wgFileOption)) {
        out << formatConfig(text) << "\n";
        return 0;
    }

    QString why;
    auto settings = settingsFromConfig(parseConfig(text), backend->privateDirectory(false) + "/seluvpn.conf", &why);
    if (settings)
        why = unsafeValueReason(*settings);
    if (!settings || !why.isEmpty()) {
        err << "seluvpn-script: Invalid VPN configuration (" << why << ")\n";
        return 1;
    }
    const QString script = backend->buildSetupScript(*settings);
    if (script.isEmpty()) {
        err << "seluvpn-script: not implemented yet for " << platformName << "\n";
        return 1;
    }
    out << script;
    return 0;
}
