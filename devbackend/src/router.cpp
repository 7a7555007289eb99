#include "router.h"

#include "json_input.h"

namespace selu::devbackend {

void Router::add(const QString &method, const QString &pattern, Handler handler)
{
    m_routes.push_back({method, pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts), std::move(handler)});
}

std::optional<std::vector<qint64>> Router::match(const QStringList &pattern, const QStringList &path)
{
    if (pattern.size() != path.size())
        return std::nullopt;
    std::vector<qint64> ids;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == QLatin1String("{id}")) {
            const QString &segment = path[i];
            bool ok = !segment.isEmpty() && segment.size() <= 18;
            for (QChar c : segment)
                ok = ok && c.isDigit() && c.unicode() < 128;
            if (!ok)
                return std::nullopt;
            ids.push_back(segment.toLongLong());
        } else if (pattern[i] != path[i]) {
            return std::nullopt;
        }
    }
    return ids;
}

ApiResponse Router::dispatch(ApiRequest request) const
{
    const QStringList path = request.path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool pathKnown = false;
    for (const Route &route : m_routes) {
        auto ids = match(route.segments, path);
        if (!ids)
            continue;
        pathKnown = true;
        if (route.method != request.method)
            continue;
        request.ids = std::move(*ids);
        return route.handler(request);
    }
    if (pathKnown)
        throw ApiError(405, QStringLiteral("Method not allowed"));
    throw ApiError(404, QStringLiteral("Not found"));
}

} // namespace selu::devbackend
