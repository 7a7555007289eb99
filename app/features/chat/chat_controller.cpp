#include "chat_controller.h"

#include "chat_markdown.h"
#include "core/platform/url_launcher.h"
#include "core/providers/state_container.h"
#include "core/services/api_client.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QUrl>

Q_LOGGING_CATEGORY(lcChat, "selu.chat")

namespace selu {

int ChatMessageList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ChatMessageList::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const ChatMessage &m = m_messages.at(index.row());
    switch (role) {
    case ContentRole:
        return m.content;
    case IsUserRole:
        return m.isUser;
    case BlocksRole:
        return m_blocks.at(index.row());
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageList::roleNames() const
{
    return {{ContentRole, "content"}, {IsUserRole, "isUser"}, {BlocksRole, "blocks"}};
}

void ChatMessageList::append(ChatMessage message)
{
    const int row = count();
    beginInsertRows({}, row, row);
    // The user's words are shown as typed; only answers are Markdown.
    m_blocks.append(message.isUser ? QVariantList() : markdownBlocks(message.content));
    m_messages.append(std::move(message));
    endInsertRows();
    Q_EMIT countChanged();
}

ChatController::ChatController(QObject *parent)
    : ContainerBound(parent)
{
    m_messages.append({kGreeting, false});
}

ChatController::~ChatController() = default;

void ChatController::attached(StateContainer &container)
{
    m_service = std::make_unique<ChatService>(container.get<ApiClient>());
}

QStringList ChatController::suggestions()
{
    return {QStringLiteral("How do I connect?"), QStringLiteral("Best server for me?"),
            QStringLiteral("Why is it slow?"), QStringLiteral("Privacy tips")};
}

QList<ChatMessage> ChatController::historyFor(const QList<ChatMessage> &conversation)
{
    if (conversation.size() < 2)
        return {};
    return conversation.mid(1, conversation.size() - 2);
}

bool ChatController::send(const QString &text)
{
    const QString message = text.trimmed();
    if (message.isEmpty() || m_waiting || !m_service)
        return false;
    add({message, true});
    setWaiting(true);
    // Detached: exchange catches everything and drops its result when this controller is gone.
    (void)exchange(message, historyFor(m_messages.messages()));
    return true;
}

QCoro::Task<void> ChatController::exchange(QString message, QList<ChatMessage> history)
{
    QPointer<ChatController> self(this);
    QString reply;
    try {
        reply = co_await m_service->sendMessage(std::move(message), std::move(history));
    } catch (const ChatException &e) {
        reply = e.message();
    } catch (...) {
        reply = kCouldNotProcess;
    }
    if (!self)
        co_return;
    add({reply, false});
    setWaiting(false);
}

void ChatController::add(ChatMessage message)
{
    const bool suggestionsBefore = showSuggestions();
    m_messages.append(std::move(message));
    if (showSuggestions() != suggestionsBefore)
        Q_EMIT showSuggestionsChanged();
    Q_EMIT messageAdded();
}

void ChatController::setWaiting(bool waiting)
{
    if (m_waiting == waiting)
        return;
    m_waiting = waiting;
    Q_EMIT waitingChanged();
}

bool ChatController::copy(int index)
{
    if (index < 0 || index >= m_messages.count())
        return false;
    if (QClipboard *clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(m_messages.messages().at(index).content);
        return true;
    }
    return false;
}

void ChatController::openLink(const QString &url)
{
    const QUrl target(url);
    const QString scheme = target.scheme().toLower();
    if (!container()
        || (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("mailto")))
        return;
    container()->get<UrlLauncher>().openExternal(target);
}

} // namespace selu
