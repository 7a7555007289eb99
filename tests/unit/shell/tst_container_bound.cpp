// How a screen's C++ object finds its container: bound once, from QML when
// its component completes (the engine's container) or directly by a test,
// and left unbound, with one warning, where the engine has none.

#include <core/providers/container_bound.h>
#include <core/providers/state_container.h>
#include <runtime/message_link.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <memory>

using namespace selu;

// Outside any namespace, so its class name (in the warning) is just "Probe".
class Probe : public selu::ContainerBound {
    Q_OBJECT
public:
    explicit Probe(QObject *parent = nullptr)
        : ContainerBound(parent)
    {
    }
    using ContainerBound::container;

    int hooks = 0;
    StateContainer *hookedWith = nullptr;

private:
    void attached(StateContainer &container) override
    {
        ++hooks;
        hookedWith = &container;
    }
};

class TestContainerBound : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qmlRegisterType<Probe>("SeluTest", 1, 0, "Probe"); }

    void firstAttachWinsAndHooksOnce()
    {
        runtime::MessageLink link;
        StateContainer first(link);
        StateContainer second(link);
        Probe probe;
        QVERIFY(!probe.isAttached());
        probe.attach(first);
        probe.attach(second);
        QCOMPARE(probe.hooks, 1);
        QCOMPARE(probe.hookedWith, &first);
        QCOMPARE(probe.container(), &first);
    }

    void qmlBindsToItsEnginesContainer_data()
    {
        QTest::addColumn<bool>("containerAttached");
        QTest::newRow("engine with a container") << true;
        QTest::newRow("engine without one") << false;
    }

    void qmlBindsToItsEnginesContainer()
    {
        QFETCH(bool, containerAttached);
        runtime::MessageLink link;
        StateContainer container(link);
        QQmlEngine engine;
        if (containerAttached)
            attachContainer(engine, container);
        else
            QTest::ignoreMessage(QtWarningMsg, "Probe: no state container");
        QQmlComponent component(&engine);
        component.setData("import SeluTest\nProbe {}\n", QUrl());
        std::unique_ptr<QObject> made(component.create());
        auto *probe = qobject_cast<Probe *>(made.get());
        QVERIFY2(probe, qPrintable(component.errorString()));
        QCOMPARE(probe->isAttached(), containerAttached);
        QCOMPARE(probe->hooks, containerAttached ? 1 : 0);
        QCOMPARE(containerOf(probe), containerAttached ? &container : nullptr);
    }
};

QTEST_MAIN(TestContainerBound)
#include "tst_container_bound.moc"
