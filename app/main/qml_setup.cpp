#include "qml_setup.h"

#include "core/providers/container_bound.h"
#include "core/theme/bundled_fonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QQmlEngine>
#include <QQuickStyle>

void qml_register_types_Selu();

namespace selu::app {

void prepareEngine(QQmlEngine &engine, StateContainer &container)
{
    static const bool registered = [] {
        qml_register_types_Selu();
        // Our controls draw themselves; a native style would swap in its own look.
        QQuickStyle::setStyle(QStringLiteral("Basic"));
        // Numbers and dates read the same on every machine: English (United States) is the one locale.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        return true;
    }();
    Q_UNUSED(registered);
    loadBundledFonts();
    engine.setUiLanguage(QStringLiteral("en_US"));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
#ifdef SELU_QML_DIR_FROM_PROGRAM
    // Installed, the scanner's QML module lives with the program's private
    // libraries (in the build tree it sits beside the program, where the
    // engine looks anyway).
    engine.addImportPath(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(SELU_QML_DIR_FROM_PROGRAM)));
#endif
    attachContainer(engine, container);
}

} // namespace selu::app
