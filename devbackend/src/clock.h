#pragma once

#include <QtGlobal>

#include <atomic>

namespace selu::devbackend {

// The backend's one source of "now" in milliseconds since the epoch. Tests
// move it forward (through the test-clock option) so code expiry, resend
// throttles and free-session caps are checked without waiting.
class Clock final {
public:
    [[nodiscard]] qint64 nowMs() const;
    void advance(qint64 ms) { m_offsetMs += ms; }

private:
    std::atomic<qint64> m_offsetMs{0};
};

} // namespace selu::devbackend
