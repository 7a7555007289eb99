#pragma once

#include <QCoroTask>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <stdexcept>

namespace selu {

class ApiClient;

// One turn of the support chat.
struct ChatMessage final {
    QString content;
    bool isUser = false;

    friend bool operator==(const ChatMessage &, const ChatMessage &) = default;
};

// A chat request failed; message() is the text the chat shows as the assistant's reply.
class ChatException final : public std::runtime_error {
public:
    explicit ChatException(const QString &message)
        : std::runtime_error(message.toStdString())
    {
    }
    [[nodiscard]] QString message() const { return QString::fromUtf8(what()); }
};

// Asks the service's assistant. Each chat screen makes its own, over the one
// ApiClient; it keeps no state, so a screen that closes just drops it.
class ChatService final {
    Q_DISABLE_COPY_MOVE(ChatService)
public:
    static inline const QString kNoResponse = QStringLiteral("Sorry, I could not generate a response.");
    static inline const QString kSomethingWrong = QStringLiteral("Something went wrong. Please try again.");
    static inline const QString kUnavailable =
        QStringLiteral("AI service is temporarily unavailable. Please try again later.");
    static inline const QString kAccessDenied = QStringLiteral("Access denied. Please upgrade your plan.");
    static inline const QString kLogIn = QStringLiteral("Please log in to use AI chat.");
    static inline const QString kTimedOut = QStringLiteral("Connection timed out. AI is processing, please try again.");
    static inline const QString kNoConnection =
        QStringLiteral("Unable to connect. Please check your internet connection.");
    static inline const QString kNetworkError = QStringLiteral("Network error. Please check your connection.");

    explicit ChatService(ApiClient &api);

    // The assistant's reply to `message`, given the earlier turns in order.
    // Every failure becomes a ChatException carrying the text to show.
    QCoro::Task<QString> sendMessage(QString message, QList<ChatMessage> history);

    // The request's "context": {"role": "user" or "assistant", "content": text} per turn.
    [[nodiscard]] static QJsonArray contextOf(const QList<ChatMessage> &history);

private:
    ApiClient &m_api;
};

} // namespace selu
