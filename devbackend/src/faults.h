#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace selu::devbackend {

// Forced answers for tests: "--fault PATH=STATUS[:DELAY_MS]". PATH is below the
// base path ("/chat" or "/api/chat"); a trailing "*" matches any path with
// that prefix. A 2xx status only delays the real answer; any other status
// replaces it. Immutable after start, so the HTTP threads read it freely.
struct FaultRule {
    QString path;
    bool prefix = false;
    int status = 500;
    int delayMs = 0;
};

class FaultRules final {
public:
    // Throws std::invalid_argument with a readable reason.
    static FaultRule parse(const QString &text);

    void add(FaultRule rule) { m_rules.push_back(std::move(rule)); }
    [[nodiscard]] std::optional<FaultRule> find(const QString &path) const;
    [[nodiscard]] bool empty() const { return m_rules.empty(); }

    // The user-facing message of a forced status.
    [[nodiscard]] static QString messageFor(int status);

private:
    std::vector<FaultRule> m_rules;
};

// "/api/chat/" and "/chat" both become "/chat".
[[nodiscard]] QString stripBasePath(QString path);

} // namespace selu::devbackend
