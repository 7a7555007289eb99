#pragma once

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QLocalServer>
#include <QObject>
#include <QPointer>

#include <functional>

class QLocalSocket;
class QQuickItem;
class QQuickWindow;

namespace selu {

// A remote control for end-to-end tests and the demo: finds items by object
// name, clicks them, reads their properties and saves the window as a PNG.
// It exists only when the program is started with an explicit option, and it
// listens only on a Unix socket that only this account can open.
//
// Protocol: one JSON object per line in, one per line out.
//   {"cmd":"find","name":N}                  -> {"ok":true,"found":B,"visible":B}
//   {"cmd":"click","name":N}                 -> {"ok":true}
//   {"cmd":"property","name":N,"property":P} -> {"ok":true,"value":V}
//   {"cmd":"type","name":N,"text":T}         -> {"ok":true} after clicking into the text
//                                               field N (or the first one inside N) and typing T
//                                               key by key to whatever holds the focus;
//                                               with "replace":true it first selects all (Ctrl+A)
//   {"cmd":"key","key":K}                    -> {"ok":true}; K is Return, Tab, Backtab, Escape,
//                                               Backspace or Space, sent to the focused item
//   {"cmd":"screenshot","path":F}            -> {"ok":true}
//   {"cmd":"window","state":S}               -> {"ok":true}; S is hidden (closed to the tray),
//                                               minimized or shown
//   {"cmd":"quit"}                           -> {"ok":true}, then the app quits
//   {"cmd":A, ...}                           -> what the action A answers, when it ends
// Failures answer {"ok":false,"error":TEXT}. A click fails, and says what
// took the press instead, when the press would not reach the named item (a
// page still sliding in, a screen on top), as a user's click would have missed it.
// Command lines are never logged: an action's arguments may hold a secret.
class AutomationServer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AutomationServer)
public:
    explicit AutomationServer(QQuickWindow *window, QObject *parent = nullptr);

    // Listens at `socketPath`; its folder must exist and belong to this account.
    bool listen(const QString &socketPath, QString *error = nullptr);

    // Steps the app adds for tests that its screens cannot take yet. Each gets
    // the whole command object and answers like any other command.
    using Action = std::function<QCoro::Task<QJsonObject>(QJsonObject)>;
    void addAction(const QString &cmd, Action action);

    // Exposed for tests of the command handling without a socket.
    QJsonObject handle(const QJsonObject &command);
    QCoro::Task<QJsonObject> handleAsync(QJsonObject command);

private:
    void onConnection();
    void onReadyRead(QLocalSocket *socket);
    QCoro::Task<void> answer(QPointer<QLocalSocket> socket, QJsonObject command);
    QObject *find(const QString &name) const;
    bool click(QQuickItem *item, QString *error);
    bool typeText(QQuickItem *field, const QString &text, bool replace, QString *error);
    void sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text);

    QPointer<QQuickWindow> m_window;
    QLocalServer m_server;
    QHash<QString, Action> m_actions;
    quint64 m_eventTime = 1;
};

} // namespace selu
