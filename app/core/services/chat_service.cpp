#include "chat_service.h"

#include "api_client.h"
#include "http_error.h"

#include <QJsonObject>
#include <QJsonValue>

namespace selu {

namespace {

// The user-facing text for a failed request. Only a JSON object body is
// searched for "message"; any other body gets the fixed text.
QString textFor(const HttpError &error)
{
    switch (error.kind()) {
    case HttpError::Kind::Timeout:
        return ChatService::kTimedOut;
    case HttpError::Kind::ConnectionFailure:
        return ChatService::kNoConnection;
    case HttpError::Kind::BadStatus:
        break;
    }
    const QString own = error.bodyMessage();
    switch (error.status()) {
    case 503:
        return ChatService::kUnavailable;
    case 403:
        return own.isEmpty() ? ChatService::kAccessDenied : own;
    case 401:
        return ChatService::kLogIn;
    default:
        return own.isEmpty() ? ChatService::kNetworkError : own;
    }
}

JsonBody requestBody(const QString &message, const QList<ChatMessage> &history)
{
    return JsonBody{{QStringLiteral("message"), message}, {QStringLiteral("context"), ChatService::contextOf(history)}};
}

} // namespace

ChatService::ChatService(ApiClient &api)
    : m_api(api)
{
}

QJsonArray ChatService::contextOf(const QList<ChatMessage> &history)
{
    QJsonArray turns;
    for (const ChatMessage &m : history) {
        turns.append(QJsonObject{{QStringLiteral("role"), m.isUser ? QStringLiteral("user") : QStringLiteral("assistant")},
                                 {QStringLiteral("content"), m.content}});
    }
    return turns;
}

QCoro::Task<QString> ChatService::sendMessage(QString message, QList<ChatMessage> history)
{
    // Nothing of `this` is touched after the wait: the screen that owns this
    // service may have closed by then.
    QJsonObject answer;
    try {
        answer = co_await m_api.post(QStringLiteral("/chat"), requestBody(message, history));
    } catch (const HttpError &e) {
        throw ChatException(textFor(e));
    } catch (...) {
        throw ChatException(kSomethingWrong);
    }
    const QJsonValue response = answer.value(QStringLiteral("response"));
    if (response.isUndefined() || response.isNull())
        co_return kNoResponse;
    if (!response.isString())
        throw ChatException(kSomethingWrong);
    co_return response.toString();
}

} // namespace selu
