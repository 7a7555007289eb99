#include <core/platform/secure_store.h>
#include <fixtures/await.h>

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace selu;
using selu::test::await;

// Talks to a real Secret Service; the runner script starts a private one.
class TestKeychainStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writeReadReplaceRemove()
    {
        KeychainSecureStore store(QStringLiteral("SeluVPN-test"));
        const QString key = QStringLiteral("api_token");
        QCOMPARE(await(store.read(key)), std::nullopt);
        await(store.write(key, QStringLiteral("first-secret-value")));
        await(store.write(key, QStringLiteral("second-secret-value")));
        QCOMPARE(await(store.read(key)), std::optional<QString>(QStringLiteral("second-secret-value")));

        // The secret must not sit in the clear in the keyring's files.
        const QString dir = qEnvironmentVariable("SELU_KEYRING_DIR");
        QVERIFY2(!dir.isEmpty(), "run through scripts/with-secret-service");
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY(!f.readAll().contains("second-secret-value"));
        }

        await(store.remove(key));
        QCOMPARE(await(store.read(key)), std::nullopt);
        await(store.remove(key)); // removing a missing key is fine
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
