// The QR scanner's libraries (Qt Multimedia with its media back ends, ZXing
// and the scanner's own) are mapped only once the token screen's scanner is
// shown: the start and the home page do without them. Where the scanner's
// module cannot be found, the token screen shows its notice instead.

#include "../shell/screen_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace selu;
using namespace selu::test;

namespace {

const QStringList kScannerLibraries{QStringLiteral("libQt6Multimedia.so"), QStringLiteral("libZXing.so"),
                                    QStringLiteral("libSeluScanner.so")};

// Which of the scanner's libraries this process has mapped now, by name.
QStringList mappedScannerLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/maps");
    const QString text = QString::fromLocal8Bit(maps.readAll());
    QStringList found;
    for (const QString &library : kScannerLibraries) {
        for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
            const qsizetype slash = line.lastIndexOf(QLatin1Char('/'));
            if (slash >= 0 && line.mid(slash + 1).startsWith(library)) {
                found << library;
                break;
            }
        }
    }
    return found;
}

void freeServer(ShellHarness &h)
{
    h.scriptFreeServer(serverJson(7));
}

QString scannerItemName(ScreenFixture &f)
{
    auto *item = f.prop(QStringLiteral("tokenScanner"), "item").value<QObject *>();
    return item ? item->objectName() : QString();
}

} // namespace

class TestScannerLoading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One function on purpose: once the scanner's plugin is in the process it
    // stays, so the "not yet mapped" checks must come before any load.
    void scannerLibrariesLoadOnlyWhenScanningStarts()
    {
        {
            // The scanner's module out of the engine's sight: scanning shows the notice.
            ScreenFixture f(QStringLiteral("/"), freeServer);
            f.settleOn(QStringLiteral("homeScreen"));
            QCOMPARE(mappedScannerLibraries(), QStringList());

            QStringList paths = f.engine.importPathList();
            const qsizetype before = paths.size();
            paths.removeIf([](const QString &path) {
                return QFileInfo::exists(path + QStringLiteral("/Selu/Scanner/qmldir"));
            });
            QVERIFY2(paths.size() < before, "the scanner's module is not on the engine's import path");
            f.engine.setImportPathList(paths);

            f.h.get<Router>().push(QStringLiteral("/token-access"));
            f.settleOn(QStringLiteral("tokenAccessScreen"));
            f.click(QStringLiteral("tokenScanButton"));
            QTRY_VERIFY(f.shown(QStringLiteral("scannerClose")));
            QVERIFY(scannerItemName(f) != QStringLiteral("qrScannerView"));
            QCOMPARE(mappedScannerLibraries(), QStringList());
            f.click(QStringLiteral("scannerClose"));
            QVERIFY(f.shown(QStringLiteral("tokenAccessForm")));
        }

        ScreenFixture f(QStringLiteral("/"), freeServer);
        f.settleOn(QStringLiteral("homeScreen"));
        QCOMPARE(mappedScannerLibraries(), QStringList());
        f.h.get<Router>().push(QStringLiteral("/token-access"));
        f.settleOn(QStringLiteral("tokenAccessScreen"));
        // The token screen alone does not need them either.
        QCOMPARE(mappedScannerLibraries(), QStringList());

        f.click(QStringLiteral("tokenScanButton"));
        QTRY_COMPARE(scannerItemName(f), QStringLiteral("qrScannerView"));
        QVERIFY(f.find(QStringLiteral("qrScanner")));
        QVERIFY(!f.shown(QStringLiteral("scannerClose")));
        QCOMPARE(mappedScannerLibraries(), kScannerLibraries);
    }
};

QTEST_MAIN(TestScannerLoading)
#include "tst_scanner_loading.moc"
