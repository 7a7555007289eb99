// selu-bench-window: the smallest Qt Quick program with a window of the app's
// size, the floor against which the app's start to first frame is read.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral("import QtQuick\n"
                                      "Window { width: 420; height: 760; visible: true; color: \"white\" }\n"));
    if (engine.rootObjects().isEmpty())
        return 1;
    return app.exec();
}
