#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace selu {

namespace runtime {
class MessageLink;
class MethodChannel;
} // namespace runtime

class StateContainer;

// Where a counter reading came from.
enum class NetstatsSource {
    // The tunnel interface's counters as the host reads them.
    tunnelUapi,
};

// "NetstatsSource.tunnelUapi".
[[nodiscard]] QString toString(NetstatsSource source);

// One reading of the tunnel interface's byte counters (never negative), with
// the latest handshake with the server in seconds since the epoch (0: none
// yet; nothing when the host could not tell).
struct NetstatsReading final {
    qint64 rxBytes = 0;
    qint64 txBytes = 0;
    NetstatsSource source = NetstatsSource::tunnelUapi;
    std::optional<qint64> lastHandshakeSec = std::nullopt;

    friend bool operator==(const NetstatsReading &, const NetstatsReading &) = default;
};

// Asks the host for the tunnel's byte counters ("getStats" on the tunnel
// channel). Stateless.
class NetstatsService {
    Q_DISABLE_COPY_MOVE(NetstatsService)
public:
    explicit NetstatsService(runtime::MessageLink &link);
    virtual ~NetstatsService();
    static std::unique_ptr<NetstatsService> create(StateContainer &container);

    // Nothing when the host has no reading (no tunnel, -1 counters, a null or
    // partial answer), answers with an error or is not there at all. Any
    // other failure is passed on.
    virtual QCoro::Task<std::optional<NetstatsReading>> getReading();

private:
    std::unique_ptr<runtime::MethodChannel> m_channel;
};

// Download and upload rates in bytes per second between two readings taken
// `elapsedMs` apart. A counter that went backwards gives 0, never a negative
// rate; less than 1 ms gives (0, 0).
[[nodiscard]] std::pair<double, double> computeSpeedBps(const NetstatsReading &previous,
                                                        const NetstatsReading &current, qint64 elapsedMs);

// Byte counts and rates in binary units under the usual short names
// (1 KB = 1024 bytes): "1023 B", "1.5 KB", "2.25 GB"; "12 B/s", "1.5 MB/s".
// Halves round away from zero; the unit is picked before rounding.
[[nodiscard]] QString formatBytes(qint64 bytes);
[[nodiscard]] QString formatBps(double bytesPerSecond);

} // namespace selu
