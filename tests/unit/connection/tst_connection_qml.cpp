#include "connection_harness.h"

#include <core/providers/connection_notifier.h>
#include <core/providers/server_catalogue.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

using namespace selu;
using namespace selu::test;

// What the screens rely on: the controller's operations and cells work from QML.
class TestConnectionQml : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void screensDriveTheControllerFromQml()
    {
        Harness h;
        h.scriptFreeConnect();
        h.backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/servers"), FixtureResponse::json(200, dataList({serverJson(4)})));
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("connection"), &h.get<ConnectionNotifier>());
        engine.rootContext()->setContextProperty(QStringLiteral("catalogue"), &h.get<ServerCatalogue>());
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            QtObject {
                property string state: connection.connectionStateName
                property string ip: connection.networkIp
                property bool done: false
                property int serverCount: catalogue.servers.length
                property var server: catalogue.servers.length > 0 ? catalogue.servers[0] : null
                property string city: server ? server.city : ""
                onServerChanged: if (server) connection.connect(server).then(function() { done = true })
            }
        )", QUrl());
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        QTRY_VERIFY(root->property("done").toBool());
        QCOMPARE(root->property("state").toString(), QStringLiteral("connected"));
        QCOMPARE(root->property("ip").toString(), QStringLiteral("10.66.0.7"));
        QCOMPARE(root->property("city").toString(), QStringLiteral("City 4"));
        QCOMPARE(h.get<ConnectionNotifier>().connectedServer()->id, 4);
    }
};

QTEST_GUILESS_MAIN(TestConnectionQml)
#include "tst_connection_qml.moc"
