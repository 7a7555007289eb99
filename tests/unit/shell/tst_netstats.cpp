/*
 * Checks how traffic counters become text and rates, and how they are read from the tunnel host.
 * The formatting and rate tests call free functions with tables of edge values. The reading tests
 * put a handler on a MessageLink in the host's place, let NetstatsService ask it for getStats, and
 * check which answers count as a reading. Bad counters, errors and an unserved channel all end in
 * an empty optional, whereas a bad handshake time costs only that one field.
 */
#include <core/services/netstats_service.h>

#include <fixtures/await.h>
#include <runtime/message_link.h>

#include <QTest>

#include <limits>

using namespace selu;
using selu::test::await;

namespace {
// Handlers have to be registered under exactly this name, since the service sends its call there;
// under another name it would find nobody serving.
const QString kChannel = QStringLiteral("com.seluvpn.vpn/tunnel");
}

// Each test that reads from the host makes its own link and service, so a handler never outlasts
// its test or table row.
class TestNetstats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatsBytes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("0 B");
        QTest::newRow("negative") << qint64(-5) << QStringLiteral("-5 B");
        QTest::newRow("just below KB") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("one KB") << qint64(1024) << QStringLiteral("1.0 KB");
        // 1280 / 1024 is exactly 1.25, a true tie in binary. Rounding halves to even would give
        // 1.2, so this row fixes the direction.
        QTest::newRow("half rounds away") << qint64(1280) << QStringLiteral("1.3 KB");
        // The unit is chosen from the raw count before rounding. 1048575 is below one MB, so it
        // stays in KB although 1023.999 then prints as 1024.0.
        QTest::newRow("just below MB rounds up in KB") << qint64(1048575) << QStringLiteral("1024.0 KB");
        QTest::newRow("one MB") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("one GB") << qint64(1073741824) << QStringLiteral("1.00 GB");
        // Nine eighths of a GB is 1.125, again an exact tie, this time at two decimals. The cast
        // comes first because nine times 2^30 does not fit in 32 bits.
        QTest::newRow("GB half rounds away") << qint64(1073741824) * 9 / 8 << QStringLiteral("1.13 GB");
        // GB is the largest unit, so the number just grows: 2^63 - 1 bytes divided by 2^30 rounds
        // to 2^33, which is 8589934592.
        QTest::newRow("largest count") << std::numeric_limits<qint64>::max() << QStringLiteral("8589934592.00 GB");
    }
    void formatsBytes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(formatBytes(bytes), text);
    }

    void formatsRates_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0 B/s");
        QTest::newRow("rounds down") << 0.4 << QStringLiteral("0 B/s");
        QTest::newRow("half rounds away") << 0.5 << QStringLiteral("1 B/s");
        QTest::newRow("unit picked before rounding") << 1023.6 << QStringLiteral("1024 B/s");
        QTest::newRow("one and a half KB") << 1536.0 << QStringLiteral("1.5 KB/s");
        QTest::newRow("KB half rounds away") << 1280.0 << QStringLiteral("1.3 KB/s");
        QTest::newRow("one MB") << 1048576.0 << QStringLiteral("1.0 MB/s");
        QTest::newRow("one GB") << 1073741824.0 << QStringLiteral("1.00 GB/s");
        // NaN fails every less-than comparison, so it falls through the smaller units and ends at
        // GB. The text still has to be well formed.
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << QStringLiteral("NaN GB/s");
    }
    void formatsRates()
    {
        QFETCH(double, rate);
        QFETCH(QString, text);
        QCOMPARE(formatBps(rate), text);
    }

    void computesRates()
    {
        const NetstatsReading a{1000, 500};
        // The last argument is in milliseconds: 4096 bytes in 2000 ms give 2048 bytes per second.
        QCOMPARE(computeSpeedBps(a, {a.rxBytes + 4096, a.txBytes}, 2000), std::make_pair(2048.0, 0.0));
        // With no time elapsed the rate is 0 in both directions, even though the counters moved,
        // instead of a division by zero.
        QCOMPARE(computeSpeedBps(a, {a.rxBytes + 4096, a.txBytes + 10}, 0), std::make_pair(0.0, 0.0));
        // Counters that went backwards (a re-created interface) give 0, not a negative rate.
        QCOMPARE(computeSpeedBps(a, {10, 600}, 1000), std::make_pair(0.0, 100.0));
        // Scaling this count by 1000 in 64-bit integers would overflow, so the rate has to be
        // worked out in floating point.
        QCOMPARE(computeSpeedBps({0, 0}, {std::numeric_limits<qint64>::max(), 0}, 1000).first,
                 double(std::numeric_limits<qint64>::max()));
        QCOMPARE(toString(NetstatsSource::tunnelUapi), QStringLiteral("NetstatsSource.tunnelUapi"));
    }

    void readsCountersFromTheHost_data()
    {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<bool>("hasReading");
        QTest::addColumn<qint64>("rx");
        QTest::addColumn<qint64>("tx");
        // An invalid QVariant leaves its key out of the map, which is how a row describes a host
        // that did not send that counter.
        const auto map = [](QVariant rx, QVariant tx) {
            QVariantMap m;
            if (rx.isValid())
                m.insert(QStringLiteral("rx_bytes"), rx);
            if (tx.isValid())
                m.insert(QStringLiteral("tx_bytes"), tx);
            return QVariant(m);
        };
        QTest::newRow("counters") << map(qint64(5000), qint64(700)) << true << qint64(5000) << qint64(700);
        QTest::newRow("zero counters") << map(qint64(0), qint64(0)) << true << qint64(0) << qint64(0);
        QTest::newRow("no reading (-1)") << map(qint64(-1), qint64(-1)) << false << qint64(0) << qint64(0);
        // One bad counter discards the whole reading; the valid 10 is not passed on with a made-up
        // partner.
        QTest::newRow("one negative") << map(qint64(10), qint64(-1)) << false << qint64(0) << qint64(0);
        QTest::newRow("tx missing") << map(qint64(10), QVariant()) << false << qint64(0) << qint64(0);
        // A QVariant could convert this text to 10, but only real numbers are accepted.
        QTest::newRow("text counter") << map(QStringLiteral("10"), qint64(1)) << false << qint64(0) << qint64(0);
        QTest::newRow("null answer") << QVariant() << false << qint64(0) << qint64(0);
    }
    void readsCountersFromTheHost()
    {
        QFETCH(QVariant, answer);
        QFETCH(bool, hasReading);
        runtime::MessageLink link;
        int calls = 0;
        link.setHandler(kChannel, [&](const runtime::MethodCall &call, const runtime::MethodResult &result) {
            ++calls;
            QCOMPARE(call.method, QStringLiteral("getStats"));
            result.success(answer);
        });
        NetstatsService service(link);
        const auto reading = await(service.getReading());
        QCOMPARE(calls, 1);
        QCOMPARE(reading.has_value(), hasReading);
        // The rx and tx columns are fetched only when a reading is expected; in the other rows
        // their zeros are fillers.
        if (hasReading) {
            QFETCH(qint64, rx);
            QFETCH(qint64, tx);
            QCOMPARE(*reading, (NetstatsReading{rx, tx, NetstatsSource::tunnelUapi}));
        }
    }

    void readsTheHandshakeWithTheCounters_data()
    {
        QTest::addColumn<QVariant>("handshake");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("a time") << QVariant(qint64(1'800'000'123)) << std::optional<qint64>(1'800'000'123);
        // Zero is kept as a value, meaning no handshake so far. It must stay distinct from the
        // empty optional, which means the host gave no usable time.
        QTest::newRow("none yet") << QVariant(qint64(0)) << std::optional<qint64>(0);
        QTest::newRow("unreadable (-1)") << QVariant(qint64(-1)) << std::optional<qint64>();
        QTest::newRow("an older host without it") << QVariant() << std::optional<qint64>();
        QTest::newRow("text") << QVariant(QStringLiteral("5")) << std::optional<qint64>();
    }
    void readsTheHandshakeWithTheCounters()
    {
        QFETCH(QVariant, handshake);
        QFETCH(std::optional<qint64>, expected);
        runtime::MessageLink link;
        link.setHandler(kChannel, [&](const runtime::MethodCall &, const runtime::MethodResult &result) {
            QVariantMap m{{QStringLiteral("rx_bytes"), qint64(10)}, {QStringLiteral("tx_bytes"), qint64(20)}};
            if (handshake.isValid())
                m.insert(QStringLiteral("last_handshake"), handshake);
            result.success(m);
        });
        NetstatsService service(link);
        const auto reading = await(service.getReading());
        // Checked before the optional is dereferenced. It also shows that a missing or unusable
        // handshake does not throw away the counters.
        QVERIFY(reading);
        QCOMPARE(reading->txBytes, qint64(20));
        QCOMPARE(reading->lastHandshakeSec, expected);
    }

    // The same service goes through three failures in turn: no handler, an error answer and a
    // method that is not implemented. Each has to complete with an empty result, and none may stop
    // the next call.
    void hostErrorsGiveNoReading()
    {
        runtime::MessageLink link;
        NetstatsService service(link);
        // Nobody serves the channel.
        QVERIFY(!await(service.getReading()).has_value());
        link.setHandler(kChannel, [](const runtime::MethodCall &, const runtime::MethodResult &result) {
            result.error(QStringLiteral("TUNNEL_ERROR"), QStringLiteral("boom"));
        });
        QVERIFY(!await(service.getReading()).has_value());
        link.setHandler(kChannel, [](const runtime::MethodCall &, const runtime::MethodResult &result) {
            result.notImplemented();
        });
        QVERIFY(!await(service.getReading()).has_value());
    }
};

// Nothing here draws, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestNetstats)
#include "tst_netstats.moc"
