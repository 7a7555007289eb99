#pragma once

#include "server.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace selu {

// A free session the backend granted, as kept on disk so it survives a restart.
struct CachedFreeSession final {
    QString sessionToken;
    Server server;
    QDateTime startedAt; // when the backend granted it
    qint64 capMinutes = 0;
    std::optional<QString> config;

    // Reads the cached object; raises JsonTypeError on any key of the wrong shape.
    [[nodiscard]] static CachedFreeSession fromJson(const QJsonObject &json);
    // Local time without a zone designator, with fractional seconds
    // ("2025-03-01T14:05:09.123000").
    [[nodiscard]] static QString formatStartedAt(const QDateTime &startedAt);

    [[nodiscard]] QDateTime expiresAt() const { return startedAt.addSecs(capMinutes * 60); }
    [[nodiscard]] bool isExpired(const QDateTime &now) const { return now > expiresAt(); }

    friend bool operator==(const CachedFreeSession &, const CachedFreeSession &) = default;
};

} // namespace selu
