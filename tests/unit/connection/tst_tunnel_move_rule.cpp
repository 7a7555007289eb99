// The rule for what each transition of the tunnel does with the host's block:
// its table row by row, and whole journeys (a switch, a cap end, a lost
// tunnel) as the controller feeds them, with what the host is asked and
// whether the banner shows at the end.

#include <core/providers/tunnel_move_rule.h>

#include <QTest>

using namespace selu;
using P = TunnelPhase;
using E = TunnelEvent;
using H = HostAction;

Q_DECLARE_METATYPE(selu::TunnelPhase)
Q_DECLARE_METATYPE(selu::TunnelEvent)
Q_DECLARE_METATYPE(selu::HostAction)

namespace {

enum class KS { off, on, any };

struct Row {
    P from;
    E event;
    KS killSwitch;
    std::optional<TunnelStep> step; // nothing: ignored there
};

TunnelStep to(P next, H host = H::none, bool askHost = false)
{
    return {next, host, askHost};
}

const QList<Row> &ruleRows()
{
    static const QList<Row> rows{
        // A connect from nothing clears what an earlier run left; the switch decides whether a block may stay.
        {P::down, E::connect, KS::off, to(P::starting, H::stopLiftingBlock)},
        {P::down, E::connect, KS::on, to(P::starting, H::stopKeepingBlock)},
        {P::down, E::move, KS::any, std::nullopt},
        {P::down, E::userDisconnect, KS::any, std::nullopt},
        {P::down, E::hostBlocks, KS::any, to(P::blocked)},
        {P::down, E::firewallChanged, KS::any, std::nullopt},
        {P::down, E::killSwitchOff, KS::any, std::nullopt},

        {P::starting, E::tunnelUp, KS::any, to(P::up)},
        {P::starting, E::attemptFailed, KS::off, to(P::down)},
        {P::starting, E::attemptFailed, KS::on, to(P::down, H::none, true)},
        {P::starting, E::userDisconnect, KS::any, to(P::down, H::stopLiftingBlock)},
        {P::starting, E::connect, KS::any, std::nullopt},
        {P::starting, E::firewallChanged, KS::any, std::nullopt},

        // Every move the app makes keeps the block from its first stop.
        {P::up, E::move, KS::off, to(P::moving, H::stopKeepingBlock)},
        {P::up, E::move, KS::on, to(P::moving, H::stopKeepingBlock)},
        {P::up, E::capEnded, KS::on, to(P::capHeld, H::stopKeepingBlock)},
        {P::up, E::capEnded, KS::off, to(P::capHeld, H::stopLiftingBlock)},
        {P::up, E::tunnelLost, KS::on, to(P::blocked, H::stopKeepingBlock, true)},
        {P::up, E::tunnelLost, KS::off, to(P::down, H::stopLiftingBlock)},
        {P::up, E::userDisconnect, KS::any, to(P::down, H::stopLiftingBlock)},
        // Settings that the host applies at once around the running tunnel.
        {P::up, E::firewallChanged, KS::any, to(P::up, H::setFirewall)},
        {P::up, E::killSwitchOff, KS::off, to(P::up, H::setFirewall)},
        {P::up, E::signedOut, KS::any, std::nullopt},
        {P::up, E::connect, KS::any, std::nullopt},

        {P::moving, E::tunnelUp, KS::any, to(P::up)},
        {P::moving, E::attemptFailed, KS::on, to(P::blocked, H::none, true)},
        {P::moving, E::attemptFailed, KS::off, to(P::down, H::releaseBlock)},
        {P::moving, E::userDisconnect, KS::any, to(P::down, H::stopLiftingBlock)},
        // Turning the switch off does not open a gap in a move: its end decides.
        {P::moving, E::killSwitchOff, KS::off, std::nullopt},
        {P::moving, E::firewallChanged, KS::any, std::nullopt},
        {P::moving, E::move, KS::any, std::nullopt},

        // "Continue free" is a move: the block the cap kept holds until the new tunnel.
        {P::capHeld, E::connect, KS::any, to(P::moving, H::stopKeepingBlock)},
        {P::capHeld, E::choiceDismissed, KS::on, to(P::blocked, H::none, true)},
        {P::capHeld, E::choiceDismissed, KS::off, to(P::down)},
        {P::capHeld, E::userDisconnect, KS::any, to(P::down, H::releaseBlock)},
        {P::capHeld, E::killSwitchOff, KS::off, to(P::down, H::releaseBlock)},
        {P::capHeld, E::signedOut, KS::any, to(P::down, H::releaseBlock)},
        {P::capHeld, E::tunnelLost, KS::any, std::nullopt},

        // Only the user's Disconnect, the switch turned off and sign-out lift a held block.
        {P::blocked, E::connect, KS::any, to(P::moving, H::stopKeepingBlock)},
        {P::blocked, E::userDisconnect, KS::any, to(P::down, H::releaseBlock)},
        {P::blocked, E::killSwitchOff, KS::off, to(P::down, H::releaseBlock)},
        {P::blocked, E::signedOut, KS::any, to(P::down, H::releaseBlock)},
        {P::blocked, E::hostHoldsNoBlock, KS::any, to(P::down)},
        {P::blocked, E::hostBlocks, KS::any, std::nullopt},
        {P::blocked, E::firewallChanged, KS::on, std::nullopt},
        {P::blocked, E::move, KS::any, std::nullopt},
        {P::blocked, E::tunnelLost, KS::any, std::nullopt},
    };
    return rows;
}

QString describe(const std::optional<TunnelStep> &step)
{
    if (!step)
        return QStringLiteral("ignored");
    return TunnelMoveRule::nameOf(step->next) + QLatin1Char('/') + TunnelMoveRule::nameOf(step->host)
        + (step->askHost ? QStringLiteral("/ask") : QString());
}

} // namespace

class TestTunnelMoveRule : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void table_data()
    {
        QTest::addColumn<P>("from");
        QTest::addColumn<E>("event");
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QString>("expected");
        for (const Row &row : ruleRows()) {
            for (bool on : {false, true}) {
                if ((row.killSwitch == KS::on && !on) || (row.killSwitch == KS::off && on))
                    continue;
                const QString name = TunnelMoveRule::nameOf(row.from) + QLatin1Char(' ') + TunnelMoveRule::nameOf(row.event)
                    + (on ? QStringLiteral(" ks on") : QStringLiteral(" ks off"));
                QTest::newRow(qPrintable(name)) << row.from << row.event << on << describe(row.step);
            }
        }
    }
    void table()
    {
        QFETCH(P, from);
        QFETCH(E, event);
        QFETCH(bool, killSwitch);
        QFETCH(QString, expected);
        QCOMPARE(describe(TunnelMoveRule::step(from, event, killSwitch)), expected);
    }

    // Journeys as the controller feeds them: the host actions asked for in
    // order (with "ask" where the host is asked whether it blocks, and its
    // answer fed back), the phase at the end, and the banner.
    void journeys_data()
    {
        QTest::addColumn<bool>("killSwitch");
        QTest::addColumn<QList<E>>("events");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<P>("end");
        QTest::addColumn<bool>("banner");

        const QList<E> connected{E::connect, E::tunnelUp};
        const auto from = [&connected](QList<E> rest) { return connected + rest; };
        const QStringList connecting{"stopLiftingBlock"};
        const QStringList connectingKs{"stopKeepingBlock"};

        QTest::newRow("switch, ks off") << false << from({E::move, E::tunnelUp})
                                        << (connecting + QStringList{"stopKeepingBlock"}) << P::up << false;
        QTest::newRow("switch fails, ks on: block and banner")
            << true << from({E::move, E::attemptFailed, E::hostBlocks})
            << (connectingKs + QStringList{"stopKeepingBlock", "ask"}) << P::blocked << true;
        QTest::newRow("switch fails, ks off: block lifted")
            << false << from({E::move, E::attemptFailed}) << (connecting + QStringList{"stopKeepingBlock", "releaseBlock"})
            << P::down << false;
        QTest::newRow("cap end, continue free, ks on")
            << true << from({E::capEnded, E::connect, E::tunnelUp})
            << (connectingKs + QStringList{"stopKeepingBlock", "stopKeepingBlock"}) << P::up << false;
        QTest::newRow("cap end, sheet dismissed, ks on: banner")
            << true << from({E::capEnded, E::choiceDismissed, E::hostBlocks})
            << (connectingKs + QStringList{"stopKeepingBlock", "ask"}) << P::blocked << true;
        QTest::newRow("cap end, ks off: block goes with the tunnel")
            << false << from({E::capEnded, E::choiceDismissed}) << (connecting + QStringList{"stopLiftingBlock"}) << P::down
            << false;
        QTest::newRow("lost tunnel, banner's Reconnect") << true << from({E::tunnelLost, E::hostBlocks, E::connect, E::tunnelUp})
                                                         << (connectingKs + QStringList{"stopKeepingBlock", "ask", "stopKeepingBlock"})
                                                         << P::up << false;
        QTest::newRow("lost tunnel, Stop blocking")
            << true << from({E::tunnelLost, E::hostBlocks, E::userDisconnect})
            << (connectingKs + QStringList{"stopKeepingBlock", "ask", "releaseBlock"}) << P::down << false;
        QTest::newRow("lost tunnel, the host holds no block")
            << true << from({E::tunnelLost, E::hostHoldsNoBlock}) << (connectingKs + QStringList{"stopKeepingBlock", "ask"})
            << P::down << false;
        QTest::newRow("Disconnect during a move") << true << from({E::move, E::userDisconnect})
                                                  << (connectingKs + QStringList{"stopKeepingBlock", "stopLiftingBlock"})
                                                  << P::down << false;
        QTest::newRow("first connect fails, ks on, nothing held")
            << true << QList<E>{E::connect, E::attemptFailed, E::hostHoldsNoBlock} << (connectingKs + QStringList{"ask"})
            << P::down << false;
    }
    void journeys()
    {
        QFETCH(bool, killSwitch);
        QFETCH(QList<E>, events);
        QFETCH(QStringList, actions);
        QFETCH(P, end);
        QFETCH(bool, banner);
        TunnelMoveRule rule;
        QStringList asked;
        for (E event : events) {
            const TunnelStep step = rule.apply(event, killSwitch);
            if (step.host != H::none)
                asked << TunnelMoveRule::nameOf(step.host);
            if (step.askHost)
                asked << QStringLiteral("ask");
        }
        QCOMPARE(asked, actions);
        QCOMPARE(TunnelMoveRule::nameOf(rule.phase()), TunnelMoveRule::nameOf(end));
        QCOMPARE(rule.showsBanner(), banner);
    }

    // An event that means nothing leaves the phase and asks nothing.
    void ignoredEventStays()
    {
        TunnelMoveRule rule;
        rule.apply(E::connect, true);
        QCOMPARE(rule.apply(E::move, true), to(P::starting));
        QCOMPARE(rule.phase(), P::starting);
    }
};

QTEST_GUILESS_MAIN(TestTunnelMoveRule)
#include "tst_tunnel_move_rule.moc"
