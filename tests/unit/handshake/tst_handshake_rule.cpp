#include <core/providers/handshake_watch.h>

#include <QTest>

#include <optional>

using namespace selu;

namespace {

// One statistics poll, `atS` seconds after connecting. The handshake is
// given as seconds after connecting (negative: before), or none yet, or
// unknown (the host could not read it).
struct Poll {
    qint64 atS = 0;
    enum class Handshake { at, none, unknown } kind = Handshake::unknown;
    qint64 handshakeAtS = 0;
    bool sending = false;
    bool expectWarning = false;
};

Poll at(qint64 s, qint64 handshakeAtS, bool sending, bool warn)
{
    return {s, Poll::Handshake::at, handshakeAtS, sending, warn};
}
Poll none(qint64 s, bool warn)
{
    return {s, Poll::Handshake::none, 0, false, warn};
}
Poll unknown(qint64 s, bool warn)
{
    return {s, Poll::Handshake::unknown, 0, true, warn};
}

constexpr qint64 kConnectedWallS = 1'800'000'000;
constexpr qint64 kConnectedMonotonicMs = 50'000;

} // namespace

Q_DECLARE_METATYPE(QList<Poll>)

class TestHandshakeRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void warning_data()
    {
        QTest::addColumn<QList<Poll>>("polls");
        QTest::newRow("first handshake in time")
            << QList<Poll>{none(2, false), at(10, 9, true, false), at(20, 9, false, false)};
        QTest::newRow("no first handshake within 15 s, then one comes")
            << QList<Poll>{none(2, false), none(14, false), none(16, true), none(40, true), at(42, 41, false, false)};
        QTest::newRow("unknown handshakes judge nothing")
            << QList<Poll>{unknown(16, false), unknown(400, false)};
        QTest::newRow("idle tunnel: an old handshake is no sign")
            << QList<Poll>{at(2, 1, false, false), at(400, 1, false, false), at(900, 1, false, false)};
        QTest::newRow("traffic over expired keys, renewed in time")
            << QList<Poll>{at(2, 1, false, false), at(300, 1, true, false), at(305, 302, true, false),
                           at(330, 302, true, false)};
        QTest::newRow("traffic over expired keys, never renewed; holds until a handshake")
            << QList<Poll>{at(2, 1, false, false), at(300, 1, true, false), at(314, 1, false, false),
                           at(316, 1, false, true), at(600, 1, false, true), at(602, 601, false, false)};
        // Renewals start at 2 minutes under traffic; only over 3 minutes is one overdue.
        QTest::newRow("steady traffic, renewals unanswered")
            << QList<Poll>{at(2, 1, true, false), at(150, 1, true, false), at(181, 1, true, false),
                           at(183, 1, true, false), at(197, 1, true, false), at(199, 1, true, true)};
        QTest::newRow("steady traffic, renewed every 2 minutes")
            << QList<Poll>{at(2, 1, true, false), at(120, 1, true, false), at(122, 121, true, false),
                           at(240, 121, true, false), at(242, 241, true, false), at(600, 481, true, false)};
        QTest::newRow("an unknown poll neither raises nor clears")
            << QList<Poll>{none(16, true), unknown(18, true), none(20, true)};
    }
    void warning()
    {
        QFETCH(QList<Poll>, polls);
        HandshakeRule rule;
        rule.start(kConnectedMonotonicMs);
        for (const Poll &p : polls) {
            std::optional<qint64> handshake;
            if (p.kind == Poll::Handshake::none)
                handshake = 0;
            else if (p.kind == Poll::Handshake::at)
                handshake = kConnectedWallS + p.handshakeAtS;
            rule.observe((kConnectedWallS + p.atS) * 1000, kConnectedMonotonicMs + p.atS * 1000, handshake,
                         p.sending);
            QVERIFY2(rule.noResponse() == p.expectWarning, qPrintable(QStringLiteral("at %1 s").arg(p.atS)));
        }
    }

    // Not connected nothing is judged; a new connection owes a new first handshake.
    void resetAndRestart()
    {
        HandshakeRule rule({.firstHandshakeMs = 3000, .staleAfterMs = 5000, .answerWithinMs = 2000});
        rule.observe(10'000, 10'000, 0, true);
        QVERIFY(!rule.noResponse());
        rule.start(0);
        rule.observe(4'000, 4'000, 0, false);
        QVERIFY(rule.noResponse());
        rule.reset();
        QVERIFY(!rule.noResponse());
        rule.observe(60'000, 60'000, 0, false);
        QVERIFY(!rule.noResponse());
        rule.start(100'000);
        rule.observe(101'000, 101'000, 0, false);
        QVERIFY(!rule.noResponse());
        rule.observe(103'000, 103'000, 0, false);
        QVERIFY(rule.noResponse());
    }

    void ageText_data()
    {
        QTest::addColumn<std::optional<qint64>>("handshake");
        QTest::addColumn<QString>("text");
        const qint64 now = kConnectedWallS;
        QTest::newRow("unknown") << std::optional<qint64>() << QString();
        QTest::newRow("none yet") << std::optional<qint64>(0) << QStringLiteral("None yet");
        QTest::newRow("12 s") << std::optional<qint64>(now - 12) << QStringLiteral("12 s ago");
        QTest::newRow("59 s") << std::optional<qint64>(now - 59) << QStringLiteral("59 s ago");
        QTest::newRow("a minute") << std::optional<qint64>(now - 60) << QStringLiteral("1 min ago");
        QTest::newRow("59 min") << std::optional<qint64>(now - 3599) << QStringLiteral("59 min ago");
        QTest::newRow("2 h") << std::optional<qint64>(now - 7200) << QStringLiteral("2 h ago");
        QTest::newRow("ahead of this clock") << std::optional<qint64>(now + 3) << QStringLiteral("0 s ago");
    }
    void ageText()
    {
        QFETCH(std::optional<qint64>, handshake);
        QFETCH(QString, text);
        QCOMPARE(handshakeAgeText(handshake, kConnectedWallS * 1000 + 999), text);
    }
};

QTEST_GUILESS_MAIN(TestHandshakeRule)
#include "tst_handshake_rule.moc"
