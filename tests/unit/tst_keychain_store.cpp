#include <core/platform/secure_store.h>
#include <fixtures/await.h>

#include <QDirIterator>
#include <QFile>
#include <QTest>

using namespace selu;
using selu::test::await;

namespace {

// Whether this process has the keychain library mapped now.
bool keychainMapped()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/maps");
    const QByteArray text = maps.readAll();
    return text.contains("/libqt6keychain.so") || text.contains("/libSeluSecrets.so");
}

// A loader that counts its calls and hands out an in-memory store.
struct CountingLoader {
    int calls = 0;
    QString failure;
    DeferredSecureStore::Loader loader()
    {
        return [this](QString *error) -> std::unique_ptr<SecureStore> {
            ++calls;
            if (!failure.isEmpty()) {
                *error = failure;
                return nullptr;
            }
            auto store = std::make_unique<MemorySecureStore>();
            (void)store->write(QStringLiteral("api_token"), QStringLiteral("kept-value"));
            return store;
        };
    }
};

} // namespace

// Talks to a real Secret Service; the runner script starts a private one.
class TestKeychainStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The system store comes from its module, loaded at the first request.
    void writeReadReplaceRemove()
    {
        DeferredSecureStore store([](QString *error) {
            return DeferredSecureStore::loadSystemStore(QStringLiteral("SeluVPN-test"), error);
        });
        QVERIFY(!keychainMapped());
        const QString key = QStringLiteral("api_token");
        QCOMPARE(await(store.read(key)), std::nullopt);
        QVERIFY(store.isLoaded());
        QVERIFY(keychainMapped());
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

    // Held, requests wait and nothing is loaded; released, they go on, and
    // the module is loaded once for all of them.
    void heldRequestsWaitForTheRelease()
    {
        CountingLoader counting;
        DeferredSecureStore store(counting.loader());
        store.hold();
        std::optional<QString> first;
        bool firstDone = false;
        auto pending = [](DeferredSecureStore &s, std::optional<QString> *out, bool *done) -> QCoro::Task<void> {
            *out = co_await s.read(QStringLiteral("api_token"));
            *done = true;
        }(store, &first, &firstDone);
        QCoreApplication::processEvents();
        QVERIFY(!firstDone);
        QCOMPARE(counting.calls, 0);
        QVERIFY(!store.isLoaded());

        store.release();
        QTRY_VERIFY(firstDone);
        QCOMPARE(first, std::optional<QString>(QStringLiteral("kept-value")));
        await(store.write(QStringLiteral("other"), QStringLiteral("v")));
        QCOMPARE(await(store.read(QStringLiteral("other"))), std::optional<QString>(QStringLiteral("v")));
        QCOMPARE(counting.calls, 1);
    }

    // A module that does not load fails each request in the store's own words.
    void aMissingModuleFailsEachRequest_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("error");
        QTest::newRow("read") << "read" << "SecureStore: read failed: no module here";
        QTest::newRow("write") << "write" << "SecureStore: write failed: no module here";
        QTest::newRow("delete") << "delete" << "SecureStore: delete failed: no module here";
    }
    void aMissingModuleFailsEachRequest()
    {
        QFETCH(QString, request);
        QFETCH(QString, error);
        CountingLoader counting;
        counting.failure = QStringLiteral("no module here");
        DeferredSecureStore store(counting.loader());
        const QString key = QStringLiteral("api_token");
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (request == QLatin1String("read"))
                    (void)await(store.read(key));
                else if (request == QLatin1String("write"))
                    await(store.write(key, QStringLiteral("secret-value")));
                else
                    await(store.remove(key));
                QFAIL("the request succeeded");
            } catch (const SecureStoreError &e) {
                QCOMPARE(QString::fromStdString(e.what()), error);
            }
        }
        // Not tried again at every request.
        QCOMPARE(counting.calls, 1);
    }
};

QTEST_GUILESS_MAIN(TestKeychainStore)
#include "tst_keychain_store.moc"
