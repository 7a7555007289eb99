#include <core/providers/state_container.h>
#include <core/services/device_info_service.h>
#include <fixtures/await.h>
#include <runtime/message_link.h>

#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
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
        const QByteArray machineId = QSysInfo::machineUniqueId();
        QCOMPARE(service.deviceId().has_value(), !machineId.isEmpty());
#if !defined(Q_OS_MACOS)
        // Never the raw machine id, and the same on every run.
        if (!machineId.isEmpty()) {
            QVERIFY(!service.deviceId()->contains(QString::fromLatin1(machineId), Qt::CaseInsensitive));
            QCOMPARE(service.deviceId(), DeviceInfoService::appSpecificMachineId());
        }
#endif
    }

    // Known answers: HMAC-SHA256 of the machine id's 16 bytes under this
    // app's key, the first 128 bits shaped as a version-4 UUID.
    void appSpecificIdFromMachineIdFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected"); // "-": none
        QTest::newRow("machine id") << QByteArray("0123456789abcdef0123456789abcdef\n")
                                    << "037ebaf1-5d28-4a38-b7be-fb974bde301b";
        QTest::newRow("upper case reads the same") << QByteArray("0123456789ABCDEF0123456789ABCDEF")
                                                   << "037ebaf1-5d28-4a38-b7be-fb974bde301b";
        QTest::newRow("another machine") << QByteArray("fedcba9876543210fedcba9876543210\n")
                                         << "3612d617-a15a-41e5-aa16-a1a3e2dd3405";
        QTest::newRow("empty (first boot)") << QByteArray("\n") << "-";
        QTest::newRow("uninitialized") << QByteArray("uninitialized\n") << "-";
        QTest::newRow("all zero") << QByteArray("00000000000000000000000000000000\n") << "-";
        QTest::newRow("too short") << QByteArray("0123456789abcdef\n") << "-";
    }
    void appSpecificIdFromMachineIdFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("machine-id"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QCOMPARE(DeviceInfoService::appSpecificMachineId({dir.filePath(QStringLiteral("missing")), path}).value_or("-"),
                 expected);
    }

    // macOS names the computer through scutil; a stand-in on a private PATH plays it here.
    void computerNameFromScutil_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("expected"); // "-": none
        QTest::newRow("the user's name") << QByteArray("[ \"$1 $2\" = '--get ComputerName' ] || exit 9\n"
                                                      "echo \"Ann's MacBook Pro\"\n")
                                         << "Ann's MacBook Pro";
        QTest::newRow("not set") << QByteArray("echo ' ComputerName: not set' >&2\nexit 1\n") << "-";
        QTest::newRow("empty answer") << QByteArray("echo\n") << "-";
    }
    void computerNameFromScutil()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QFile tool(dir.filePath(QStringLiteral("scutil")));
        QVERIFY(tool.open(QIODevice::WriteOnly));
        tool.write("#!/bin/sh\n" + script);
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray savedPath = qgetenv("PATH");
        qputenv("PATH", dir.path().toLocal8Bit() + ":/usr/bin:/bin");
        const auto name = DeviceInfoService::computerNameFromScutil();
        qputenv("PATH", savedPath);
        QCOMPARE(name.value_or("-"), expected);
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
