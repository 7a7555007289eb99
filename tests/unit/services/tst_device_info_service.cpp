#include <core/providers/state_container.h>
#include <core/services/device_info_service.h>
#include <fixtures/await.h>
#include <runtime/message_link.h>

#include <QSysInfo>
#include <QTest>

using namespace selu;
using selu::test::await;

class TestDeviceInfoService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fullDeviceName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("expected");
        QTest::newRow("both") << "Studio" << "Debian GNU/Linux 12 (bookworm)" << "Studio (Debian GNU/Linux 12 (bookworm))";
        QTest::newRow("name only") << "Studio" << "" << "Studio";
        QTest::newRow("os only") << "" << "macOS 14.2" << "macOS 14.2";
        QTest::newRow("neither") << "" << "" << "Unknown Device";
    }
    void fullDeviceName()
    {
        QFETCH(QString, name);
        QFETCH(QString, os);
        QFETCH(QString, expected);
        const auto orNothing = [](const QString &t) { return t.isEmpty() ? std::nullopt : std::optional(t); };
        DeviceInfoService service([&] {
            return PlatformDeviceInfo{std::nullopt, orNothing(name), orNothing(os), QStringLiteral("linux")};
        });
        await(service.initialize());
        QCOMPARE(service.getFullDeviceName(), expected);
    }

    void emptyUntilInitializedThenReadAfresh()
    {
        int reads = 0;
        DeviceInfoService service([&] {
            ++reads;
            return PlatformDeviceInfo{QStringLiteral("guid-%1").arg(reads), QStringLiteral("Studio"), std::nullopt,
                                      QStringLiteral("linux")};
        });
        QCOMPARE(service.getFullDeviceName(), QStringLiteral("Unknown Device"));
        QVERIFY(!service.deviceId());
        QVERIFY(service.deviceType().isEmpty());
        await(service.initialize());
        QCOMPARE(service.deviceId(), std::optional<QString>("guid-1"));
        await(service.initialize());
        QCOMPARE(service.deviceId(), std::optional<QString>("guid-2"));
    }

    void platformFailureRisesToTheCaller()
    {
        DeviceInfoService service([]() -> PlatformDeviceInfo { throw std::runtime_error("no sysctl"); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(service.initialize()));
    }

    void thisComputer()
    {
        runtime::MessageLink link;
        StateContainer container(link);
        auto &service = container.get<DeviceInfoService>();
        await(service.initialize());
#if defined(Q_OS_MACOS)
        QCOMPARE(service.deviceType(), QStringLiteral("macos"));
        QVERIFY(service.osDescription()->startsWith("macOS "));
#else
        QCOMPARE(service.deviceType(), QStringLiteral("linux"));
        QVERIFY(service.osDescription() && !service.osDescription()->isEmpty());
#endif
        const QByteArray guid = QSysInfo::machineUniqueId();
        QCOMPARE(service.deviceId().has_value(), !guid.isEmpty());
        if (!guid.isEmpty())
            QCOMPARE(*service.deviceId(), QString::fromUtf8(guid));
    }

    void osReleasePrettyName_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("quoted") << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n"
                                << "Debian GNU/Linux 12 (bookworm)";
        QTest::newRow("unquoted") << "PRETTY_NAME=Arch\n" << "Arch";
        QTest::newRow("single quotes") << "PRETTY_NAME='Fedora Linux 40'\n" << "Fedora Linux 40";
        QTest::newRow("missing") << "NAME=Debian\n" << "-";
        QTest::newRow("empty") << "PRETTY_NAME=\"\"\n" << "-";
    }
    void osReleasePrettyName()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(DeviceInfoService::prettyNameFromOsRelease(text).value_or("-"), expected);
    }
};

QTEST_GUILESS_MAIN(TestDeviceInfoService)
#include "tst_device_info_service.moc"
