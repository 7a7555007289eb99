#include "bundled_fonts.h"

#include <QDirIterator>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QResource>

Q_LOGGING_CATEGORY(lcTheme, "selu.theme")

namespace selu {

namespace {

const QString kEmojiFile = QStringLiteral(":/fonts/NotoColorEmoji.ttf");

// Registers one embedded font. An uncompressed resource already lies in the
// library's mapped image, so the font database is handed those bytes as they
// are: no private copy on the heap, and only the pages a font engine reads
// become resident.
QStringList addEmbeddedFont(const QString &path)
{
    const QResource resource(path);
    int id = -1;
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data()) {
        id = QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
    } else {
        id = QFontDatabase::addApplicationFont(path);
    }
    if (id < 0) {
        qCWarning(lcTheme).noquote() << "AppTheme: could not load font" << path;
        return {};
    }
    return QFontDatabase::applicationFontFamilies(id);
}

} // namespace

QStringList loadBundledFonts()
{
    static QStringList families;
    if (!families.isEmpty())
        return families;
    QDirIterator it(QStringLiteral(":/fonts"), QDir::Files);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == kEmojiFile)
            continue;
        for (const QString &family : addEmbeddedFont(path)) {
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

QString ensureEmojiFont()
{
    static const QString family = [] {
        const QStringList families = addEmbeddedFont(kEmojiFile);
        return families.isEmpty() ? QString() : families.constFirst();
    }();
    return family;
}

} // namespace selu
