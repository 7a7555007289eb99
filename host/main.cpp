#include <main/app_entry.h>
#include <runtime/message_link.h>

#include <QApplication>
#include <QCommandLineParser>

namespace {
constexpr auto kTunnelChannel = "com.seluvpn.vpn/tunnel";
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("SeluVPN"));
    QApplication::setOrganizationName(QStringLiteral("SeluVPN"));
    QApplication::setApplicationDisplayName(QStringLiteral("Selu VPN"));

    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                  QStringLiteral("Save the first frame of the window as a PNG and quit."),
                                  QStringLiteral("file"));
    parser.addOption(screenshot);
    parser.process(app);

    selu::runtime::MessageLink link;
    selu::runtime::MethodChannel tunnel(QString::fromLatin1(kTunnelChannel), &link);
    tunnel.setMethodCallHandler(
        [](const selu::runtime::MethodCall &, const selu::runtime::MethodResult &result) { result.notImplemented(); });

    selu::app::AppOptions options;
    options.screenshotPath = parser.value(screenshot);
    return selu::app::runApp(app, link, options);
}
