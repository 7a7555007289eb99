#include <core/platform/automation_server.h>

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTimer>

using namespace selu;

namespace {
const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls
Window {
    id: win
    width: 200; height: 120; visible: true
    property int presses: 0
    property int coveredPresses: 0
    property int glassPresses: 0
    Button { objectName: "go"; text: "Go " + win.presses; onClicked: win.presses++ }
    Text { objectName: "hidden"; visible: false; text: "secret layout" ; y: 60 }
    // A screen on top that takes input, and a see-through layer that does not.
    Button { objectName: "covered"; x: 100; onClicked: win.coveredPresses++ }
    Rectangle { objectName: "cover"; x: 100; width: 100; height: 60; MouseArea { anchors.fill: parent } }
    Button { objectName: "glass"; y: 60; onClicked: win.glassPresses++ }
    Rectangle { y: 60; width: 100; height: 60; opacity: 0.3 }
}
)";
}

class TestAutomationServer : public QObject {
    Q_OBJECT

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;

private Q_SLOTS:
    void init()
    {
        QQmlComponent component(&m_engine);
        component.setData(kScene, QUrl());
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void clicksReadsAndRefuses()
    {
        AutomationServer server(m_window.get());
        const auto cmd = [&](QJsonObject o) { return server.handle(o); };
        QCOMPARE(cmd({{"cmd", "click"}, {"name", "go"}}).value("ok").toBool(), true);
        QCOMPARE(m_window->property("presses").toInt(), 1);
        QCOMPARE(cmd({{"cmd", "property"}, {"name", "go"}, {"property", "text"}}).value("value").toString(),
                 QStringLiteral("Go 1"));
        const auto hidden = cmd({{"cmd", "find"}, {"name", "hidden"}});
        QVERIFY(hidden.value("found").toBool());
        QVERIFY(!hidden.value("visible").toBool());
        QVERIFY(!cmd({{"cmd", "click"}, {"name", "hidden"}}).value("ok").toBool());
        QVERIFY(!cmd({{"cmd", "click"}, {"name", "nothing"}}).value("ok").toBool());
        QVERIFY(!cmd({{"cmd", "property"}, {"name", "go"}, {"property", "noSuch"}}).value("ok").toBool());
        // A list that JSON does not take as it is comes as an array.
        m_window->findChild<QObject *>(QStringLiteral("go"))->setProperty("samples", QVariant::fromValue(QList<double>{1.5, 2}));
        QCOMPARE(cmd({{"cmd", "property"}, {"name", "go"}, {"property", "samples"}}).value("value").toArray(),
                 (QJsonArray{1.5, 2}));
        QVERIFY(!cmd({{"cmd", "bogus"}}).value("ok").toBool());
    }

    // Typing clicks into the field and sends each character as a key press to
    // whatever has the focus, so a field that moves the focus on gets the rest.
    void typesAndPressesKeys()
    {
        QQmlComponent component(&m_engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
Window {
    id: win
    width: 300; height: 200; visible: true
    property int accepted: 0
    Column {
        Item {
            objectName: "emailField"; width: 200; height: 40
            TextField { objectName: "email"; anchors.fill: parent }
        }
        TextField {
            objectName: "code"; width: 200; maximumLength: 2
            onTextChanged: if (text.length === 2) next.forceActiveFocus()
        }
        TextField { id: next; objectName: "next"; width: 200; onAccepted: win.accepted++ }
        Button { objectName: "plain"; text: "x" }
    }
}
)",
                          QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        AutomationServer server(window.get());
        const auto text = [&](const char *name) {
            return window->findChild<QObject *>(QString::fromLatin1(name))->property("text").toString();
        };

        QVERIFY(server.handle({{"cmd", "type"}, {"name", "emailField"}, {"text", "Ama@Selu.test"}}).value("ok").toBool());
        QCOMPARE(text("email"), QStringLiteral("Ama@Selu.test"));
        QVERIFY(server.handle({{"cmd", "type"}, {"name", "code"}, {"text", "12xy"}}).value("ok").toBool());
        QCOMPARE(text("code"), QStringLiteral("12"));
        QCOMPARE(text("next"), QStringLiteral("xy"));
        QVERIFY(server.handle({{"cmd", "key"}, {"key", "Return"}}).value("ok").toBool());
        QCOMPARE(window->property("accepted").toInt(), 1);
        QVERIFY(server.handle({{"cmd", "key"}, {"key", "Backspace"}}).value("ok").toBool());
        QCOMPARE(text("next"), QStringLiteral("x"));
        QVERIFY(server.handle({{"cmd", "type"}, {"name", "emailField"}, {"text", "b@selu.test"}, {"replace", true}})
                    .value("ok")
                    .toBool());
        QCOMPARE(text("email"), QStringLiteral("b@selu.test"));

        QVERIFY(!server.handle({{"cmd", "type"}, {"name", "plain"}, {"text", "a"}}).value("ok").toBool());
        QVERIFY(!server.handle({{"cmd", "key"}, {"key", "F13"}}).value("ok").toBool());
    }

    // A click counts only when the press reaches the item, as a pointer's would.
    void missesWhatIsCovered()
    {
        AutomationServer server(m_window.get());
        const auto covered = server.handle({{"cmd", "click"}, {"name", "covered"}});
        QVERIFY(!covered.value("ok").toBool());
        QVERIFY2(covered.value("error").toString().contains(QStringLiteral("QQuickMouseArea")),
                 qPrintable(covered.value("error").toString()));
        QCOMPARE(m_window->property("coveredPresses").toInt(), 0);

        QVERIFY(server.handle({{"cmd", "click"}, {"name", "glass"}}).value("ok").toBool());
        QCOMPARE(m_window->property("glassPresses").toInt(), 1);
    }

    void missesWhileAPageSlidesIn()
    {
        QQmlComponent component(&m_engine);
        component.setData(R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 200; height: 120; visible: true
    property int presses: 0
    StackView {
        objectName: "stack"
        anchors.fill: parent
        pushEnter: Transition { NumberAnimation { property: "opacity"; from: 0.5; to: 1; duration: 60000 } }
        initialItem: Item {}
        Component.onCompleted: push(page)
    }
    Component { id: page; Button { objectName: "sliding"; onClicked: presses++ } }
}
)", QUrl());
        std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        AutomationServer server(window.get());
        const auto answer = server.handle({{"cmd", "click"}, {"name", "sliding"}});
        QVERIFY(!answer.value("ok").toBool());
        QVERIFY2(answer.value("error").toString().contains(QStringLiteral("transition")),
                 qPrintable(answer.value("error").toString()));
        QCOMPARE(window->property("presses").toInt(), 0);
    }

    void answersAnActionWhenItEnds()
    {
        AutomationServer server(m_window.get());
        QStringList seen;
        server.addAction(QStringLiteral("echo"), [&seen](QJsonObject command) -> QCoro::Task<QJsonObject> {
            seen.append(command.value("text").toString());
            co_await QCoro::sleepFor(std::chrono::milliseconds(20));
            QJsonObject reply;
            reply.insert("ok", true);
            reply.insert("echo", command.value("text"));
            co_return reply;
        });
        const QJsonObject answer = QCoro::waitFor(server.handleAsync({{"cmd", "echo"}, {"text", "hi"}}));
        QCOMPARE(answer.value("echo").toString(), QStringLiteral("hi"));
        QCOMPARE(seen, QStringList{QStringLiteral("hi")});
        // Plain commands take the same road.
        QVERIFY(QCoro::waitFor(server.handleAsync({{"cmd", "ping"}})).value("ok").toBool());
    }

    void speaksOverAPrivateSocket()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("automation.sock"));
        AutomationServer server(m_window.get());
        QString error;
        QVERIFY2(server.listen(path, &error), qPrintable(error));
        // Only this account may open it.
        QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());

        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(2000));
        const QString png = dir.filePath(QStringLiteral("shot.png"));
        socket.write(QJsonDocument(QJsonObject{{"cmd", "screenshot"}, {"path", png}}).toJson(QJsonDocument::Compact)
                     + "\nnot json\n");
        QTRY_VERIFY(socket.canReadLine() || (socket.waitForReadyRead(50) && socket.canReadLine()));
        QCOMPARE(QJsonDocument::fromJson(socket.readLine()).object().value("ok").toBool(), true);
        QTRY_VERIFY(socket.canReadLine() || (socket.waitForReadyRead(50) && socket.canReadLine()));
        QCOMPARE(QJsonDocument::fromJson(socket.readLine()).object().value("ok").toBool(), false);
        QCOMPARE(QImage(png).size(), QSize(200, 120));
    }

    void refusesAMissingFolder()
    {
        AutomationServer server(m_window.get());
        QString error;
        QVERIFY(!server.listen(QStringLiteral("/nonexistent-folder/automation.sock"), &error));
        QVERIFY(error.contains(QStringLiteral("folder")));
    }
};

QTEST_MAIN(TestAutomationServer)
#include "tst_automation_server.moc"
