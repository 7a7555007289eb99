#pragma once

#include "../shell/screen_fixture.h"

namespace selu::test {

inline QVariantMap counters(qint64 rx, qint64 tx)
{
    return {{QStringLiteral("rx_bytes"), rx}, {QStringLiteral("tx_bytes"), tx}};
}

// The free tier on Nairobi (31 % load).
inline void nairobi(ShellHarness &h)
{
    h.scriptFreeServer(serverJson(7, QStringLiteral("Nairobi"), QStringLiteral("KE"), 31, 100));
    h.scriptFreeConnect();
}

// Counters that grow by `down` and `up` bytes per 2-second poll, after a zero baseline.
inline void scriptSteadyTraffic(ShellHarness &h, QList<QPair<qint64, qint64>> perPoll)
{
    h.host.scriptOnce(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(0, 0)));
    qint64 rx = 0, tx = 0;
    for (const auto &[down, up] : perPoll) {
        rx += down;
        tx += up;
        h.host.scriptOnce(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(rx, tx)));
    }
    h.host.script(QStringLiteral("getStats"), FakeTunnelHost::Answer::success(counters(rx, tx)));
}

} // namespace selu::test
