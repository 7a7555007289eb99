/*
 * Exercises a preference store backed by a JSON file, using real files in a temporary directory
 * that each test creates for itself. Values pass from one store instance to the next only through
 * the shared path, so a second instance shows what reached the disk. The cases cover a typed round
 * trip, content that cannot be used, and a location where writing fails.
 */
#include <core/platform/preference_store.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTest>

using namespace selu;

class TestPreferenceStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedValuesSurviveReopen()
    {
        QTemporaryDir dir;
        // The "nested" folder does not exist yet, so the first successful setter depends on the
        // store creating it.
        const QString path = dir.filePath(QStringLiteral("nested/preferences.json"));
        {
            PreferenceStore store(path);
            QVERIFY(store.setBool(QStringLiteral("auto_connect"), true));
            // This is 2^53 + 1; passing through a double would round it to 9007199254740992 and
            // fail the comparison after reopening.
            QVERIFY(store.setInt(QStringLiteral("last_server_id"), 9'007'199'254'740'993LL)); // above 2^53
            QVERIFY(store.setString(QStringLiteral("theme_mode"), QStringLiteral("dark")));
            QVERIFY(store.setStringList(QStringLiteral("dns_servers"), {QStringLiteral("1.1.1.1"), QString()}));
            QVERIFY(store.setString(QStringLiteral("gone"), QStringLiteral("x")));
            QVERIFY(store.remove(QStringLiteral("gone")));
        }
        PreferenceStore store(path);
        QCOMPARE(store.getBool(QStringLiteral("auto_connect")), std::optional<bool>(true));
        QCOMPARE(store.getInt(QStringLiteral("last_server_id")), std::optional<qint64>(9'007'199'254'740'993LL));
        QCOMPARE(store.getString(QStringLiteral("theme_mode")), std::optional<QString>(QStringLiteral("dark")));
        QCOMPARE(store.getStringList(QStringLiteral("dns_servers")),
                 std::optional<QStringList>(QStringList{QStringLiteral("1.1.1.1"), QString()}));
        QVERIFY(!store.contains(QStringLiteral("gone")));
        // A value read as another type is absent rather than converted.
        QCOMPARE(store.getBool(QStringLiteral("theme_mode")), std::nullopt);
        QCOMPARE(store.getInt(QStringLiteral("auto_connect")), std::nullopt);
        // Masking keeps just the two read bits, so the result is empty only if neither group nor
        // others can read the file.
        QCOMPARE(QFile(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
                 QFileDevice::Permissions());
    }

    void damagedFileIsSetAsideAndDefaultsApply_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("truncated") << QByteArray("{\"auto_connect\": tr");
        // This row is valid JSON, so it passes the parser and must be refused for its root type.
        QTest::newRow("not an object") << QByteArray("[1,2,3]");
    }
    void damagedFileIsSetAsideAndDefaultsApply()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("preferences.json"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Must be registered before the store reads the file; the test also fails if the warning
        // never appears.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("damaged file")));
        PreferenceStore store(path);
        QVERIFY(store.keys().isEmpty());
        QVERIFY(!store.setAsidePath().isEmpty());
        QFile aside(store.setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), content); // the damaged bytes are kept, not overwritten
        QVERIFY(store.setBool(QStringLiteral("kill_switch"), true));
        // The first store is still alive here, so the value has to be on disk once setBool
        // returns, not at destruction.
        QCOMPARE(PreferenceStore(path).getBool(QStringLiteral("kill_switch")), std::optional<bool>(true));
    }

    void unwritableLocationReportsFailureButKeepsValue()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The parent "folder" is a plain file, so no write can succeed.
        PreferenceStore store(dir.filePath(QStringLiteral("file/preferences.json")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("write failed")));
        // False means the value was not persisted, not that it was rejected: the same instance
        // still returns it.
        QVERIFY(!store.setBool(QStringLiteral("a"), true));
        QCOMPARE(store.getBool(QStringLiteral("a")), std::optional<bool>(true));
    }
};

QTEST_GUILESS_MAIN(TestPreferenceStore)
#include "tst_preference_store.moc"
