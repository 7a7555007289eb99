// selu-bench-radar: the process CPU time that the connection button costs
// while it animates, in the app's window size and colours, measured side by
// side in one run:
//   still      the button disconnected (nothing animates): the floor
//   connected  the radar's sweep turning behind the button
//   busy       connecting: the sweep, the pulse and the two arcs
//   hidden     connected with the window hidden (as when closed to the tray)
//   minimised  connected with the window minimised
// Each figure is CPU ms per 2-second statistics interval. Run it offscreen
// (QT_QPA_PLATFORM=offscreen, where Qt Quick draws with its software renderer).
//
//   selu-bench-radar [--seconds N] [--fps F] [--only connected,hidden,...]
#include <core/providers/state_container.h>
#include <main/qml_setup.h>
#include <runtime/message_link.h>

#include <QGuiApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <ctime>

namespace {

qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// CPU ms per 2 s over `seconds` of the event loop running.
double cpuPerInterval(int seconds)
{
    QElapsedTimer wall;
    wall.start();
    const qint64 before = processCpuNs();
    QTest::qWait(seconds * 1000);
    const qint64 cpu = processCpuNs() - before;
    return double(cpu) / double(wall.nsecsElapsed()) * 2000.0;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption secondsOption(QStringLiteral("seconds"), QStringLiteral("Seconds per figure (10)."),
                                     QStringLiteral("N"), QStringLiteral("10"));
    QCommandLineOption fpsOption(QStringLiteral("fps"), QStringLiteral("The radar's steps a second (its default)."),
                                 QStringLiteral("F"));
    QCommandLineOption onlyOption(QStringLiteral("only"),
                                  QStringLiteral("Only these figures, comma-separated (all of them)."),
                                  QStringLiteral("NAMES"));
    parser.addOptions({secondsOption, fpsOption, onlyOption});
    parser.process(app);
    const int seconds = qMax(1, parser.value(secondsOption).toInt());

    selu::runtime::MessageLink link;
    selu::StateContainer container(link);
    QQmlApplicationEngine engine;
    selu::app::prepareEngine(engine, container);
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "import Selu\n"
                                      "Window {\n"
                                      "    width: 420; height: 760; color: AppTheme.colors.background\n"
                                      "    ConnectionButton { objectName: \"button\"; anchors.centerIn: parent }\n"
                                      "}\n"));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    auto *button = window->findChild<QQuickItem *>(QStringLiteral("button"));
    auto *radar = window->findChild<QQuickItem *>(QStringLiteral("connectionRadar"));
    if (!button || !radar)
        return 1;
    if (parser.isSet(fpsOption))
        radar->setProperty("framesPerSecond", parser.value(fpsOption).toInt());
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return 1;

    const QStringList only = parser.value(onlyOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto measure = [&](const char *name, const char *state) {
        if (!only.isEmpty() && !only.contains(QLatin1String(name)))
            return;
        button->setProperty("connectionState", QString::fromLatin1(state));
        QTest::qWait(1000); // past the state change's own animations
        std::printf("RESULT radar_%s_cpu_ms_per_2s %.3f\n", name, cpuPerInterval(seconds));
        std::fflush(stdout);
    };
    std::printf("radar steps a second: %d; %d s per figure\n", radar->property("framesPerSecond").toInt(), seconds);
    measure("still", "disconnected");
    measure("connected", "connected");
    measure("busy", "connecting");
    window->hide();
    measure("hidden", "connected");
    window->showMinimized();
    measure("minimised", "connected");
    return 0;
}
