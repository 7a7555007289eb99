#include "bundled_fonts.h"

#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcTheme, "selu.theme")

namespace selu {

QStringList loadBundledFonts()
{
    static QStringList families;
    if (!families.isEmpty())
        return families;
    QDirIterator it(QStringLiteral(":/fonts"), QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) {
            qCWarning(lcTheme).noquote() << "AppTheme: could not load font" << path;
            continue;
        }
        for (const QString &family : QFontDatabase::applicationFontFamilies(id)) {
            if (!families.contains(family))
                families << family;
        }
    }
    if (families.contains(QStringLiteral("Inter"))) {
        QFont font(QStringLiteral("Inter"));
        font.setPointSizeF(QGuiApplication::font().pointSizeF());
        font.setHintingPreference(QFont::PreferNoHinting);
        QGuiApplication::setFont(font);
    } else {
        qCWarning(lcTheme) << "AppTheme: the Inter font is missing; the system face is used";
    }
    return families;
}

} // namespace selu
