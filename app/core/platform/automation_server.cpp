#include "automation_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcAutomation, "selu.automation")

namespace selu {

namespace {
QJsonObject failure(const QString &error)
{
    return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonValue toJson(const QVariant &value)
{
    if (value.typeId() == QMetaType::QColor)
        return value.toString();
    if (value.typeId() == QMetaType::QUrl)
        return value.toUrl().toString();
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isNull() && value.isValid() && value.canConvert<QString>())
        return value.toString();
    // A list of plain values (a chart's samples) that JSON does not take as it is.
    if (json.isNull() && value.isValid() && value.canConvert<QVariantList>()) {
        QJsonArray array;
        const QVariantList items = value.toList();
        for (const QVariant &item : items)
            array.append(toJson(item));
        return array;
    }
    return json;
}

void collect(QQuickItem *item, const QString &name, QList<QObject *> &out)
{
    if (!item)
        return;
    if (item->objectName() == name)
        out.append(item);
    const auto children = item->childItems();
    for (QQuickItem *child : children)
        collect(child, name, out);
}

// True when `grabber` (an item or a pointer handler) is `target` or lies inside it.
bool belongsTo(QObject *grabber, QQuickItem *target)
{
    auto *item = qobject_cast<QQuickItem *>(grabber);
    if (!item && grabber)
        item = qobject_cast<QQuickItem *>(grabber->parent()); // a handler's parent is its item
    for (; item; item = item->parentItem()) {
        if (item == target)
            return true;
    }
    return false;
}

QString describe(QObject *object)
{
    if (!object)
        return QStringLiteral("nothing");
    if (!object->objectName().isEmpty())
        return object->objectName();
    return QString::fromLatin1(object->metaObject()->className());
}

// The text field a name stands for: the item itself, or the first text input inside it.
QQuickItem *textInputIn(QQuickItem *item)
{
    if (!item)
        return nullptr;
    if (item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return item;
    const auto children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *hit = textInputIn(child))
            return hit;
    }
    return nullptr;
}

// The key a character is typed with: Qt's key codes equal upper-case ASCII.
int keyFor(QChar c)
{
    const char16_t u = c.toUpper().unicode();
    return (u >= 0x20 && u < 0x7f) ? int(u) : int(Qt::Key_unknown);
}

bool effectivelyVisible(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return object->property("visible").toBool();
    return item->isVisible() && item->opacity() > 0.0;
}
} // namespace

AutomationServer::AutomationServer(QQuickWindow *window, QObject *parent)
    : QObject(parent)
    , m_window(window)
{
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &AutomationServer::onConnection);
}

bool AutomationServer::listen(const QString &socketPath, QString *error)
{
    const QFileInfo dir(QFileInfo(socketPath).absolutePath());
    if (!dir.isDir() || dir.ownerId() != ::getuid()) {
        if (error)
            *error = QStringLiteral("the socket's folder must exist and belong to this account");
        return false;
    }
    QLocalServer::removeServer(socketPath);
    if (!m_server.listen(socketPath)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    qCInfo(lcAutomation).noquote() << "AutomationServer: listening on" << socketPath;
    return true;
}

void AutomationServer::onConnection()
{
    while (QLocalSocket *socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void AutomationServer::onReadyRead(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        const QByteArray line = socket->readLine().trimmed();
        if (line.isEmpty())
            continue;
        QJsonParseError parseError{};
        const auto doc = QJsonDocument::fromJson(line, &parseError);
        if (!doc.isObject()) {
            socket->write(QJsonDocument(failure(QStringLiteral("not a JSON object"))).toJson(QJsonDocument::Compact)
                          + '\n');
            socket->flush();
            continue;
        }
        // Detached: answer() catches everything and writes when the command ends.
        (void)answer(QPointer<QLocalSocket>(socket), doc.object());
    }
}

QCoro::Task<void> AutomationServer::answer(QPointer<QLocalSocket> socket, QJsonObject command)
{
    QJsonObject reply;
    try {
        reply = co_await handleAsync(std::move(command));
    } catch (const std::exception &e) {
        reply = failure(QString::fromUtf8(e.what()));
    }
    if (!socket)
        co_return;
    socket->write(QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n');
    socket->flush();
}

void AutomationServer::addAction(const QString &cmd, Action action)
{
    m_actions.insert(cmd, std::move(action));
}

QCoro::Task<QJsonObject> AutomationServer::handleAsync(QJsonObject command)
{
    const auto action = m_actions.constFind(command.value(QLatin1String("cmd")).toString());
    if (action == m_actions.constEnd())
        co_return handle(command);
    // A copy: the action may be replaced while it runs.
    const Action run = action.value();
    co_return co_await run(std::move(command));
}

QObject *AutomationServer::find(const QString &name) const
{
    if (!m_window || name.isEmpty())
        return nullptr;
    QList<QObject *> found;
    collect(m_window->contentItem(), name, found);
    for (QObject *o : m_window->findChildren<QObject *>(name))
        if (!found.contains(o))
            found.append(o);
    // Prefer what the user can see: stacked pages keep hidden copies around.
    for (QObject *o : found)
        if (effectivelyVisible(o))
            return o;
    return found.value(0);
}

bool AutomationServer::click(QQuickItem *item, QString *error)
{
    if (!item->isVisible() || !item->isEnabled()) {
        *error = QStringLiteral("item is not visible or not enabled");
        return false;
    }
    // A stack view that is moving pages eats presses before its pages see them.
    for (QQuickItem *above = item->parentItem(); above; above = above->parentItem()) {
        if (above->inherits("QQuickStackView") && above->property("busy").toBool()) {
            *error = QStringLiteral("a page transition is running in %1").arg(describe(above));
            return false;
        }
    }
    const QPointF scenePos = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    const QPointF globalPos = m_window->mapToGlobal(scenePos.toPoint());
    // Real input through the window, as the pointer would deliver it.
    QMouseEvent press(QEvent::MouseButtonPress, scenePos, scenePos, globalPos, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    press.setTimestamp(++m_eventTime);
    QCoreApplication::sendEvent(m_window, &press);
    // Who took the press, as the window delivered it: a page still sliding in
    // or a screen on top takes it (or nobody does) and the click is missed.
    QObject *taker = press.points().isEmpty() ? nullptr : press.exclusiveGrabber(press.points().constFirst());
    bool reached = belongsTo(taker, item);
    if (!reached && !taker && !press.points().isEmpty()) {
        const auto passive = press.passiveGrabbers(press.points().constFirst());
        for (const auto &grabber : passive)
            reached = reached || belongsTo(grabber.data(), item);
        if (!passive.isEmpty())
            taker = passive.constFirst().data();
    }
    QMouseEvent release(QEvent::MouseButtonRelease, scenePos, scenePos, globalPos, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    release.setTimestamp(++m_eventTime);
    QCoreApplication::sendEvent(m_window, &release);
    if (!reached)
        *error = QStringLiteral("the press did not reach %1; %2 took it").arg(describe(item), describe(taker));
    return reached;
}

bool AutomationServer::typeText(QQuickItem *field, const QString &text, bool replace, QString *error)
{
    QQuickItem *input = textInputIn(field);
    if (!input) {
        *error = describe(field) + QStringLiteral(" has no text field");
        return false;
    }
    if (!input->hasActiveFocus()) {
        if (!click(input, error))
            return false;
        // A click focuses a field; without an active window the platform may not pass it on.
        if (!input->hasActiveFocus())
            input->forceActiveFocus(Qt::MouseFocusReason);
    }
    if (replace)
        sendKey(Qt::Key_A, Qt::ControlModifier, QString()); // select all, so the typing replaces it
    for (const QChar c : text) {
        // Keys go to whatever has the focus now, as typing does: a code field moves it on.
        sendKey(keyFor(c), Qt::NoModifier, QString(c));
    }
    return true;
}

void AutomationServer::sendKey(int key, Qt::KeyboardModifiers modifiers, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(m_window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(m_window, &release);
}

QJsonObject AutomationServer::handle(const QJsonObject &command)
{
    if (!m_window)
        return failure(QStringLiteral("no window"));
    const QString cmd = command.value(QStringLiteral("cmd")).toString();
    const QString name = command.value(QStringLiteral("name")).toString();
    const QJsonObject ok{{QStringLiteral("ok"), true}};

    if (cmd == QLatin1String("ping"))
        return ok;
    if (cmd == QLatin1String("quit")) {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return ok;
    }
    if (cmd == QLatin1String("key")) {
        static const QHash<QString, int> keys{{QStringLiteral("Return"), Qt::Key_Return},
                                              {QStringLiteral("Tab"), Qt::Key_Tab},
                                              {QStringLiteral("Backtab"), Qt::Key_Backtab},
                                              {QStringLiteral("Escape"), Qt::Key_Escape},
                                              {QStringLiteral("Backspace"), Qt::Key_Backspace},
                                              {QStringLiteral("Space"), Qt::Key_Space}};
        const QString keyName = command.value(QStringLiteral("key")).toString();
        const auto key = keys.constFind(keyName);
        if (key == keys.constEnd())
            return failure(QStringLiteral("unknown key ") + keyName);
        const QString text = *key == Qt::Key_Return ? QStringLiteral("\r")
                           : *key == Qt::Key_Space  ? QStringLiteral(" ")
                           : *key == Qt::Key_Escape ? QString(QChar(0x1b))
                                                    : QString();
        sendKey(*key, *key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier, text);
        return ok;
    }
    if (cmd == QLatin1String("window")) {
        // As the window's close button does with a tray (it hides the window;
        // without a tray host it would quit), the window manager's minimise,
        // or the tray's "Show Selu VPN".
        const QString state = command.value(QStringLiteral("state")).toString();
        if (state == QLatin1String("hidden"))
            m_window->hide();
        else if (state == QLatin1String("minimized"))
            m_window->showMinimized();
        else if (state == QLatin1String("shown"))
            m_window->showNormal();
        else
            return failure(QStringLiteral("unknown window state ") + state);
        return ok;
    }
    if (cmd == QLatin1String("screenshot")) {
        const QString path = command.value(QStringLiteral("path")).toString();
        if (path.isEmpty())
            return failure(QStringLiteral("path is required"));
        return m_window->grabWindow().save(path, "PNG") ? ok : failure(QStringLiteral("could not save ") + path);
    }

    QObject *object = find(name);
    if (cmd == QLatin1String("find")) {
        return QJsonObject{{QStringLiteral("ok"), true},
                           {QStringLiteral("found"), object != nullptr},
                           {QStringLiteral("visible"), object ? effectivelyVisible(object) : false}};
    }
    if (!object)
        return failure(QStringLiteral("no item named ") + name);
    if (cmd == QLatin1String("property")) {
        const QString property = command.value(QStringLiteral("property")).toString();
        const QVariant value = object->property(property.toUtf8().constData());
        if (!value.isValid())
            return failure(QStringLiteral("no property ") + property);
        return QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("value"), toJson(value)}};
    }
    if (cmd == QLatin1String("click")) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item)
            return failure(name + QStringLiteral(" is not an item"));
        QString error;
        return click(item, &error) ? ok : failure(error);
    }
    if (cmd == QLatin1String("type")) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item)
            return failure(name + QStringLiteral(" is not an item"));
        QString error;
        return typeText(item, command.value(QStringLiteral("text")).toString(),
                        command.value(QStringLiteral("replace")).toBool(), &error)
                   ? ok
                   : failure(error);
    }
    return failure(QStringLiteral("unknown command ") + cmd);
}

} // namespace selu
