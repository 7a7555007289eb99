#include "api_client.h"

#include "core/config/app_config.h"
#include "core/models/json_read.h"
#include "core/platform/network_path.h"
#include "core/platform/secure_store.h"
#include "core/providers/state_container.h"

#include <QCoroNetworkReply>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>

namespace selu {

ApiClient::ApiClient(SecureStore &store, QString baseUrl, std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_baseUrl(std::move(baseUrl))
    , m_timeout(timeout)
    , m_network(newNetwork())
{
    // After the tunnel came or went, kept-alive connections lead nowhere (their
    // source address is the old path's): later requests get a manager of their
    // own, while the requests under way finish on the old one, which goes with
    // the last of them.
    connect(&NetworkPath::instance(), &NetworkPath::changed, this, [this] { m_network = newNetwork(); });
}

std::shared_ptr<QNetworkAccessManager> ApiClient::newNetwork()
{
    std::shared_ptr<QNetworkAccessManager> network(new QNetworkAccessManager, [](QNetworkAccessManager *n) { n->deleteLater(); });
    // Each redirect is judged in send(): the bearer token never leaves the backend's origin.
    network->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    return network;
}

std::unique_ptr<ApiClient> ApiClient::create(StateContainer &container)
{
    return std::make_unique<ApiClient>(container.get<SecureStore>(), AppConfig::apiBaseUrl());
}

QCoro::Task<void> ApiClient::setToken(QString token)
{
    co_await m_store.write(QString::fromLatin1(kTokenKey), std::move(token));
}

QCoro::Task<std::optional<QString>> ApiClient::getToken()
{
    co_return co_await m_store.read(QString::fromLatin1(kTokenKey));
}

QCoro::Task<void> ApiClient::clearToken()
{
    co_await m_store.remove(QString::fromLatin1(kTokenKey));
}

QCoro::Task<QJsonObject> ApiClient::get(QString path)
{
    co_return co_await send("GET", std::move(path), {}, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::post(QString path, JsonBody body)
{
    co_return co_await send("POST", std::move(path), {}, body.toJson());
}

QCoro::Task<QJsonObject> ApiClient::del(QString path, std::optional<JsonBody> data)
{
    std::optional<QByteArray> bytes;
    if (data)
        bytes = data->toJson();
    co_return co_await send("DELETE", std::move(path), {}, bytes);
}

QCoro::Task<QJsonObject> ApiClient::getPublic(QString path, QMap<QString, QString> queryParameters)
{
    co_return co_await send("GET", std::move(path), std::move(queryParameters), std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::postPublic(QString path, JsonBody body)
{
    co_return co_await send("POST", std::move(path), {}, body.toJson());
}

QCoro::Task<QJsonObject> ApiClient::deletePublic(QString path, JsonBody body)
{
    co_return co_await send("DELETE", std::move(path), {}, body.toJson());
}

namespace {
// Scheme, host and port all equal (an absent port counts as the scheme's default).
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const auto defaultPort = [](const QUrl &u) {
        const QString scheme = u.scheme().toLower();
        return scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    };
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
        && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort(a)) == b.port(defaultPort(b));
}

// Failures of the connection itself (refused, closed, timed out, TLS, proxy),
// as opposed to the HTTP error codes Qt also sets for 4xx and 5xx answers.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

QJsonValue decodeBody(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QJsonValue(QJsonValue::Null);
    QJsonParseError error{};
    const auto doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QString::fromUtf8(bytes));
    if (doc.isObject())
        return doc.object();
    if (doc.isArray())
        return doc.array();
    return QJsonValue(QJsonValue::Null);
}
} // namespace

QCoro::Task<QByteArray> ApiClient::getPublicText(QString path)
{
    co_return co_await sendForText("GET", std::move(path), {}, std::nullopt);
}

QCoro::Task<QJsonObject> ApiClient::send(QByteArray method, QString path, QMap<QString, QString> query,
                                         std::optional<QByteArray> body)
{
    const QByteArray bytes = co_await sendForText(method, path, std::move(query), std::move(body));
    co_return QJsonDocument::fromJson(bytes).object();
}

QCoro::Task<QByteArray> ApiClient::sendForText(QByteArray method, QString path, QMap<QString, QString> query,
                                               std::optional<QByteArray> body)
{
    QUrl url(m_baseUrl + path);
    if (!query.isEmpty()) {
        QUrlQuery q;
        for (auto it = query.cbegin(); it != query.cend(); ++it)
            q.addQueryItem(it.key(), it.value());
        url.setQuery(q);
    }

    QNetworkRequest request(url);
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Content-Type", "application/json");
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));

    // Read afresh for every request: a sign-in or sign-out takes effect at once.
    const auto token = co_await m_store.read(QString::fromLatin1(kTokenKey));
    if (token && !token->isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());

    // Held until the answer is read: a newer manager may replace it meanwhile.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = network->get(request);
    else if (body)
        reply = network->sendCustomRequest(request, method, *body);
    else
        reply = network->sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });

    // A redirect is followed only within the backend's origin; one elsewhere
    // would carry the bearer token to another host, so it ends the request.
    std::optional<int> refusedRedirect; // its status
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, url, &refusedRedirect](const QUrl &target) {
        if (sameOrigin(url, reply->url().resolved(target))) {
            Q_EMIT reply->redirectAllowed();
        } else {
            refusedRedirect = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            reply->abort();
        }
    });

    co_await reply;

    const QString what = QString::fromLatin1(method) + QLatin1Char(' ') + path;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (refusedRedirect) {
        throw HttpError(HttpError::Kind::BadStatus, what + QStringLiteral(": redirect to another origin refused"),
                        *refusedRedirect, QJsonValue(QJsonValue::Null));
    }
    // Checked before the status: a time-out or a dropped connection after the
    // status line leaves a status but no complete body.
    if (const auto err = reply->error(); !statusAttr.isValid() || isTransportError(err)) {
        const bool timedOut = err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError;
        throw HttpError(timedOut ? HttpError::Kind::Timeout : HttpError::Kind::ConnectionFailure,
                        what + QStringLiteral(": ") + reply->errorString());
    }
    const QByteArray bytes = reply->readAll();
    const int status = statusAttr.toInt();
    if (status < 200 || status > 299) {
        throw HttpError(HttpError::Kind::BadStatus, what, status, decodeBody(bytes));
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonTypeError(QStringLiteral("%1 %2: response body is not a JSON object")
                                .arg(QString::fromLatin1(method), path));
    co_return bytes;
}

} // namespace selu
