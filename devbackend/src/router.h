#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace selu::devbackend {

// One HTTP request as the handlers see it: the path below the base path, the
// decoded query, the Authorization header and the raw body.
struct ApiRequest {
    QString method;
    QString path;
    QMap<QString, QString> query;
    QString authorization;
    bool hasCookie = false; // a Cookie header came along
    QByteArray body;
    // Integer path parameters, in the order of the route's "{id}" segments.
    std::vector<qint64> ids;
};

struct ApiResponse {
    ApiResponse() = default;
    ApiResponse(int status, QJsonObject body) : status(status), body(std::move(body)) {}

    int status = 200;
    QJsonObject body;
    // A web page instead of JSON: sent as UTF-8 HTML, `body` ignored.
    std::optional<QByteArray> html;
    // Other content (an ad's picture) of `contentType`, `body` ignored.
    std::optional<QByteArray> raw;
    QByteArray contentType;
};

// Method plus path pattern to handler. A pattern segment "{id}" matches a
// decimal integer; anything else matches literally.
class Router final {
public:
    using Handler = std::function<ApiResponse(const ApiRequest &)>;

    void add(const QString &method, const QString &pattern, Handler handler);

    // Runs the matching handler; 404 when no pattern fits, 405 when only the
    // method differs. ApiError and other exceptions are left to the caller.
    [[nodiscard]] ApiResponse dispatch(ApiRequest request) const;

private:
    struct Route {
        QString method;
        QStringList segments;
        Handler handler;
    };
    static std::optional<std::vector<qint64>> match(const QStringList &pattern, const QStringList &path);

    std::vector<Route> m_routes;
};

} // namespace selu::devbackend
