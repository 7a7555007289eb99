#include <fixtures/await.h>
#include <runtime/message_link.h>

#include <QDateTime>
#include <QTest>
#include <QRegularExpression>
#include <QThread>

#include <thread>

using namespace selu::runtime;
using selu::test::await;

class TestMethodChannel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void answersValueErrorAndNotImplemented()
    {
        MessageLink link;
        MethodChannel host(QStringLiteral("test/chan"), &link);
        MethodChannel app(QStringLiteral("test/chan"), &link);
        host.setMethodCallHandler([](const MethodCall &call, const MethodResult &result) {
            if (call.method == QLatin1String("echo"))
                result.success(call.arguments);
            else if (call.method == QLatin1String("fail"))
                result.error(QStringLiteral("E_CODE"), QStringLiteral("it failed"));
            else
                result.notImplemented();
        });

        const QVariantMap arg{{QStringLiteral("config"), QStringLiteral("x")},
                              {QStringLiteral("n"), 5},
                              {QStringLiteral("list"), QVariantList{true, QVariant(), QStringLiteral("s")}}};
        const QVariant echoed = await(app.invoke(QStringLiteral("echo"), arg));
        QCOMPARE(echoed.toMap().value(QStringLiteral("config")).toString(), QStringLiteral("x"));
        // Integers arrive as 64-bit whatever width they were sent with.
        QCOMPARE(echoed.toMap().value(QStringLiteral("n")).typeId(), QMetaType::LongLong);

        try {
            await(app.invoke(QStringLiteral("fail")));
            QFAIL("expected PlatformError");
        } catch (const PlatformError &e) {
            QCOMPARE(e.code(), QStringLiteral("E_CODE"));
            QCOMPARE(e.message(), QStringLiteral("it failed"));
            QVERIFY(!e.details().isValid());
        }
        QVERIFY_THROWS_EXCEPTION(MissingHandlerError, await(app.invoke(QStringLiteral("other"))));
    }

    void missingHandler()
    {
        MessageLink link;
        MethodChannel app(QStringLiteral("nobody/home"), &link);
        QVERIFY_THROWS_EXCEPTION(MissingHandlerError, await(app.invoke(QStringLiteral("x"))));
    }

    void refusesValuesOutsideTheVocabulary_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("double") << QVariant(1.5);
        QTest::newRow("bytes") << QVariant(QByteArray("raw"));
        QTest::newRow("date in a map") << QVariant(QVariantMap{{QStringLiteral("at"), QDateTime::currentDateTime()}});
        QTest::newRow("double in a list") << QVariant(QVariantList{1, 2.5});
    }
    void refusesValuesOutsideTheVocabulary()
    {
        QFETCH(QVariant, value);
        MessageLink link;
        bool handlerRan = false;
        link.setHandler(QStringLiteral("c"), [&](const MethodCall &, const MethodResult &r) {
            handlerRan = true;
            r.success();
        });
        MethodChannel app(QStringLiteral("c"), &link);
        QVERIFY_THROWS_EXCEPTION(ChannelValueError, await(app.invoke(QStringLiteral("m"), value)));
        QVERIFY(!handlerRan);
    }

    void answerFromAnotherThreadArrivesOnCallerThread()
    {
        MessageLink link;
        std::thread worker;
        link.setHandler(QStringLiteral("c"), [&](const MethodCall &, const MethodResult &r) {
            worker = std::thread([r] {
                QThread::msleep(20);
                r.success(true);
            });
        });
        MethodChannel app(QStringLiteral("c"), &link);
        QThread *seenOn = nullptr;
        auto run = [](MethodChannel *ch, QThread **seen) -> QCoro::Task<QVariant> {
            QVariant v = co_await ch->invoke(QStringLiteral("m"));
            *seen = QThread::currentThread();
            co_return v;
        };
        const QVariant v = await(run(&app, &seenOn));
        worker.join();
        QCOMPARE(v.toBool(), true);
        QCOMPARE(seenOn, QThread::currentThread());
    }

    void secondAnswerIsDroppedAndUnansweredCallFails()
    {
        MessageLink link;
        MethodResult *kept = nullptr;
        std::optional<MethodResult> keeper;
        link.setHandler(QStringLiteral("twice"), [&](const MethodCall &, const MethodResult &r) {
            r.success(QStringLiteral("first"));
            QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("second answer")));
            r.success(QStringLiteral("second"));
            keeper = r;
            kept = &*keeper;
        });
        MethodChannel twice(QStringLiteral("twice"), &link);
        QCOMPARE(await(twice.invoke(QStringLiteral("m"))).toString(), QStringLiteral("first"));
        QVERIFY(kept && kept->isAnswered());

        link.setHandler(QStringLiteral("silent"), [](const MethodCall &, const MethodResult &) {});
        MethodChannel silent(QStringLiteral("silent"), &link);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("without answering")));
        try {
            await(silent.invoke(QStringLiteral("m")));
            QFAIL("expected PlatformError");
        } catch (const PlatformError &e) {
            QCOMPARE(e.code(), QStringLiteral("NO_ANSWER"));
        }
    }
};

QTEST_GUILESS_MAIN(TestMethodChannel)
#include "tst_method_channel.moc"
