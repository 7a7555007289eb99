#include "api_client.h"

#include "core/config/app_config.h"
#include "core/models/json_read.h"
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
{
    m_network.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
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

QCoro::Task<QJsonObject> ApiClient::send(QByteArray method, QString path, QMap<QString, QString> query,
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

    QNetworkReply *reply = nullptr;
    if (method == "GET")
        reply = m_network.get(request);
    else if (body)
        reply = m_network.sendCustomRequest(request, method, *body);
    else
        reply = m_network.sendCustomRequest(request, method);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });

    co_await reply;

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray bytes = reply->readAll();
    if (!statusAttr.isValid()) {
        const auto err = reply->error();
        const bool timedOut = err == QNetworkReply::OperationCanceledError || err == QNetworkReply::TimeoutError;
        throw HttpError(timedOut ? HttpError::Kind::Timeout : HttpError::Kind::ConnectionFailure,
                        QString::fromLatin1(method) + QLatin1Char(' ') + path + QStringLiteral(": ")
                            + reply->errorString());
    }
    const int status = statusAttr.toInt();
    if (status < 200 || status > 299) {
        throw HttpError(HttpError::Kind::BadStatus, QString::fromLatin1(method) + QLatin1Char(' ') + path, status,
                        decodeBody(bytes));
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        throw JsonTypeError(QStringLiteral("%1 %2: response body is not a JSON object")
                                .arg(QString::fromLatin1(method), path));
    co_return doc.object();
}

} // namespace selu
