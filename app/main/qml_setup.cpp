#include "qml_setup.h"

#include "app_scope.h"
#include "core/theme/bundled_fonts.h"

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
    AppScope::attach(engine, container);
}

} // namespace selu::app
