#include "app_entry.h"

#include "core/providers/state_container.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickWindow>
#include <QTimer>

#include <runtime/message_link.h>

void qml_register_types_Selu();

Q_LOGGING_CATEGORY(lcApp, "selu.app")

namespace selu::app {

int runApp(QApplication &app, runtime::MessageLink &link, const AppOptions &options)
{
    qml_register_types_Selu();

    StateContainer container(link);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("appContainer"), &container);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Selu/Main.qml")));
    if (engine.rootObjects().isEmpty()) {
        qCCritical(lcApp) << "App: the main window failed to load";
        return 1;
    }
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window) {
        qCCritical(lcApp) << "App: the root object is not a window";
        return 1;
    }

    if (!options.screenshotPath.isEmpty()) {
        const QString path = options.screenshotPath;
        QObject::connect(
            window, &QQuickWindow::frameSwapped, &app,
            [window, path]() {
                // Give bindings one more frame to settle before taking the picture.
                QTimer::singleShot(200, window, [window, path]() {
                    const bool ok = window->grabWindow().save(path, "PNG");
                    if (!ok)
                        qCCritical(lcApp).noquote() << "App: could not save screenshot to" << path;
                    QCoreApplication::exit(ok ? 0 : 1);
                });
            },
            Qt::SingleShotConnection);
    }

    return app.exec();
}

} // namespace selu::app
