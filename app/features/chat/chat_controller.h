#pragma once

#include "core/providers/container_bound.h"
#include "core/services/chat_service.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace selu {

class StateContainer;

// The conversation on screen, for the chat's list view. Roles: content,
// isUser, and blocks (an assistant message's Markdown, see markdownBlocks).
class ChatMessageList : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_DISABLE_COPY_MOVE(ChatMessageList)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { ContentRole = Qt::UserRole + 1, IsUserRole, BlocksRole };

    using QAbstractListModel::QAbstractListModel;

    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_messages.size()); }
    [[nodiscard]] const QList<ChatMessage> &messages() const noexcept { return m_messages; }
    void append(ChatMessage message);

Q_SIGNALS:
    void countChanged();

private:
    QList<ChatMessage> m_messages;
    QList<QVariantList> m_blocks; // per message; empty for the user's
};

// The support chat screen's logic. It holds one conversation while the
// screen is open, with a ChatService of its own; nothing is stored, so
// closing the screen ends the conversation, and a reply that arrives after
// the screen closed is dropped.
class ChatController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(ChatController)
    Q_PROPERTY(QAbstractItemModel *messages READ messageModel CONSTANT)
    // A reply is awaited.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    // Until the first exchange is complete (fewer than three messages).
    Q_PROPERTY(bool showSuggestions READ showSuggestions NOTIFY showSuggestionsChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions CONSTANT)
public:
    static inline const QString kGreeting =
        QStringLiteral("Hi! I'm SeluBot, your VPN assistant. How can I help you today?");
    static inline const QString kCouldNotProcess = QStringLiteral("Sorry, I couldn't process that. Please try again.");

    explicit ChatController(QObject *parent = nullptr);
    ~ChatController() override;

    [[nodiscard]] ChatMessageList &messages() noexcept { return m_messages; }
    [[nodiscard]] bool waiting() const noexcept { return m_waiting; }
    [[nodiscard]] bool showSuggestions() const { return m_messages.count() < 3; }
    [[nodiscard]] static QStringList suggestions();

    // Sends the trimmed text; false (and nothing happens) when it is empty or
    // a reply is still awaited. The screen clears its field on true.
    Q_INVOKABLE bool send(const QString &text);
    // Puts message `index`'s text on the clipboard; false when there is none.
    Q_INVOKABLE bool copy(int index);
    // A link in an answer: web and mail links open outside the app.
    Q_INVOKABLE void openLink(const QString &url);

    // The earlier turns sent with the newest message: the conversation
    // without the greeting and without that newest message.
    [[nodiscard]] static QList<ChatMessage> historyFor(const QList<ChatMessage> &conversation);

Q_SIGNALS:
    void waitingChanged();
    void showSuggestionsChanged();
    // A message was added; the screen scrolls to the end.
    void messageAdded();

private:
    void attached(StateContainer &container) override;
    [[nodiscard]] QAbstractItemModel *messageModel() noexcept { return &m_messages; }
    QCoro::Task<void> exchange(QString message, QList<ChatMessage> history);
    void add(ChatMessage message);
    void setWaiting(bool waiting);

    std::unique_ptr<ChatService> m_service;
    ChatMessageList m_messages;
    bool m_waiting = false;
};

} // namespace selu
