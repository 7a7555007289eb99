/*
 * Reads a stored free session back from JSON and formats a session's start time as text.
 */
#include "cached_free_session.h"

#include "json_read.h"

namespace selu {

CachedFreeSession CachedFreeSession::fromJson(const QJsonObject &json)
{
    CachedFreeSession session;
    session.sessionToken = json::requireString(json, QStringLiteral("session_token"));
    session.server = Server::fromJson(json::requireObject(json, QStringLiteral("server")));
    session.startedAt = json::requireDateTime(json, QStringLiteral("started_at"));
    session.capMinutes = json::requireInt(json, QStringLiteral("cap_minutes"));
    session.config = json::optionalString(json, QStringLiteral("config"));
    return session;
}

// The text carries no offset, and requireDateTime reads such text as local time, so the conversion
// to local time has to stay: UTC digits would shift the start, and with it expiresAt, by the
// zone's offset.
QString CachedFreeSession::formatStartedAt(const QDateTime &startedAt)
{
    // Milliseconds are all the clock gives; the text keeps six fraction digits.
    return startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("000");
}

} // namespace selu
