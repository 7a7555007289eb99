#pragma once

#include "http_error.h"
#include "json_body.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace selu {

class SecureStore;
class StateContainer;

// The one HTTP/JSON client of the backend. Every request reads the bearer
// token afresh from the secure store and carries it when one is stored. A 2xx
// answer must be a JSON object (else JsonTypeError); anything else raises
// HttpError unchanged: no retry, no sign-out on 401.
class ApiClient final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ApiClient)
public:
    static constexpr auto kTokenKey = "api_token";
    static constexpr std::chrono::milliseconds kDefaultTimeout{30'000};

    ApiClient(SecureStore &store, QString baseUrl, std::chrono::milliseconds timeout = kDefaultTimeout,
              QObject *parent = nullptr);
    static std::unique_ptr<ApiClient> create(StateContainer &container);

    [[nodiscard]] const QString &baseUrl() const noexcept { return m_baseUrl; }

    QCoro::Task<void> setToken(QString token);
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<void> clearToken();

    QCoro::Task<QJsonObject> get(QString path);
    QCoro::Task<QJsonObject> post(QString path, JsonBody body);
    QCoro::Task<QJsonObject> del(QString path, std::optional<JsonBody> data = std::nullopt);
    // The public variants are for endpoints a user without an account calls;
    // they still carry the bearer token when one is stored.
    QCoro::Task<QJsonObject> getPublic(QString path, QMap<QString, QString> queryParameters = {});
    QCoro::Task<QJsonObject> postPublic(QString path, JsonBody body);
    QCoro::Task<QJsonObject> deletePublic(QString path, JsonBody body);
    // getPublic, giving the answer's text (checked to be a JSON object) for a
    // reader that must see how numbers were written (5 and 5.0 decode alike).
    QCoro::Task<QByteArray> getPublicText(QString path);

private:
    QCoro::Task<QJsonObject> send(QByteArray method, QString path, QMap<QString, QString> query,
                                  std::optional<QByteArray> body);
    // The 2xx answer's text, after the same checks as send().
    QCoro::Task<QByteArray> sendForText(QByteArray method, QString path, QMap<QString, QString> query,
                                        std::optional<QByteArray> body);

    [[nodiscard]] static std::shared_ptr<QNetworkAccessManager> newNetwork();

    SecureStore &m_store;
    QString m_baseUrl;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace selu
