#include <core/platform/autostart_entry.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace selu;

class TestAutostartEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsXdgConfigHome()
    {
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", "/somewhere/config");
        QCOMPARE(AutostartEntry::defaultPath(), QStringLiteral("/somewhere/config/autostart/com.seluvpn.vpn.desktop"));
        // A relative value does not count, as the convention says.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        QCOMPARE(AutostartEntry::defaultPath(),
                 QDir::homePath() + QStringLiteral("/.config/autostart/com.seluvpn.vpn.desktop"));
        qunsetenv("XDG_CONFIG_HOME");
        QCOMPARE(AutostartEntry::defaultPath(),
                 QDir::homePath() + QStringLiteral("/.config/autostart/com.seluvpn.vpn.desktop"));
        qputenv("XDG_CONFIG_HOME", saved);
    }

    void startsTheProgramHiddenWithItsPathQuoted_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/seluvpn" << "Exec=env SELUVPN_START_HIDDEN=1 /usr/bin/seluvpn";
        QTest::newRow("space") << "/opt/Selu VPN/seluvpn" << "Exec=env SELUVPN_START_HIDDEN=1 \"/opt/Selu VPN/seluvpn\"";
        QTest::newRow("specials") << "/opt/a$b\"c\\d/seluvpn"
                                  << "Exec=env SELUVPN_START_HIDDEN=1 \"/opt/a\\\\$b\\\\\"c\\\\\\\\d/seluvpn\"";
    }
    void startsTheProgramHiddenWithItsPathQuoted()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QStringList lines = QString::fromUtf8(AutostartEntry::entryText(program)).split(QLatin1Char('\n'));
        QVERIFY2(lines.contains(exec), qPrintable(lines.join(QLatin1Char('|'))));
        QCOMPARE(lines.first(), QStringLiteral("[Desktop Entry]"));
    }

    void writesAValidEntryAndRemovesIt()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config/autostart/com.seluvpn.vpn.desktop"));
        AutostartEntry entry(path, QStringLiteral("/opt/Selu VPN/seluvpn"));
        QVERIFY(!entry.isEnabled());
        QString error;
        QVERIFY2(entry.setEnabled(true, &error), qPrintable(error));
        QVERIFY(entry.isEnabled());
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (!validator.isEmpty()) {
            QProcess check;
            check.start(validator, {path});
            QVERIFY(check.waitForFinished(30000));
            QVERIFY2(check.exitCode() == 0, check.readAllStandardOutput().constData());
        }
        QVERIFY(entry.setEnabled(false, &error));
        QVERIFY(!entry.isEnabled());
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(entry.setEnabled(false, &error)); // already gone
    }

    // A link planted where the entry goes is replaced; what it points at is untouched.
    void replacesALinkRatherThanWritingThroughIt()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("elsewhere"));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
        file.close();
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("autostart"))));
        const QString path = dir.filePath(QStringLiteral("autostart/com.seluvpn.vpn.desktop"));
        QVERIFY(QFile::link(target, path));
        AutostartEntry entry(path, QStringLiteral("/usr/bin/seluvpn"));
        QVERIFY(!entry.isEnabled());
        QVERIFY(entry.setEnabled(true));
        QVERIFY(entry.isEnabled());
        QVERIFY(!QFileInfo(path).isSymLink());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep"));
    }
};

QTEST_GUILESS_MAIN(TestAutostartEntry)
#include "tst_autostart_entry.moc"
