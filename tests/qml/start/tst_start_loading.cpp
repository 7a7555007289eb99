// What the start maps before its first frame: not Qt Widgets (the tray is a
// StatusNotifierItem over D-Bus), not the credential store's libraries (the
// keychain library, the Secret Service client, GLib's object and I/O
// libraries), no TLS back end. The credential store's module comes right
// after the first frame.

#include <main/app_entry.h>
#include <runtime/message_link.h>

#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>

using namespace selu;

namespace {

// The file names of the libraries this process has mapped now.
QStringList mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read /proc/self/maps");
    QStringList names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.lastIndexOf('/');
        if (slash >= 0 && line.contains(".so"))
            names << QString::fromLocal8Bit(line.mid(slash + 1));
    }
    names.removeDuplicates();
    return names;
}

QStringList matching(const QStringList &names, const QString &prefix)
{
    QStringList found;
    for (const QString &name : names) {
        if (name.startsWith(prefix))
            found << name;
    }
    return found;
}

// Takes the mapped libraries when the first Qt Quick window swaps its first frame.
class FirstFrame final : public QObject {
public:
    QStringList libraries;
    std::once_flag taken;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *window = qobject_cast<QQuickWindow *>(watched);
        if (window && !m_watched.contains(window)) {
            m_watched << window;
            connect(window, &QQuickWindow::frameSwapped, this,
                    [this] { std::call_once(taken, [this] { libraries = mappedLibraries(); }); },
                    Qt::DirectConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QPointer<QQuickWindow>> m_watched;
};

} // namespace

class TestStartLoading : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void librariesAtTheFirstFrame()
    {
        QTemporaryDir dir;
        FirstFrame first;
        qApp->installEventFilter(&first);
        runtime::MessageLink link;
        app::AppOptions options;
        options.screenshotPath = dir.filePath(QStringLiteral("first.png"));
        QCOMPARE(app::runApp(*qApp, link, options), 0);
        qApp->removeEventFilter(&first);
        QVERIFY2(!first.libraries.isEmpty(), "no frame was swapped");
        // The test's own sanity: the reading sees the app's libraries.
        QVERIFY(!matching(first.libraries, QStringLiteral("libApp.so")).isEmpty());

        const QStringList notAtStart{
            QStringLiteral("libQt6Widgets.so"),   QStringLiteral("libqt6keychain.so"),
            QStringLiteral("libSeluSecrets.so"),  QStringLiteral("libsecret-1.so"),
            QStringLiteral("libgio-2.0.so"),      QStringLiteral("libgobject-2.0.so"),
            QStringLiteral("libssl.so"),          QStringLiteral("libcrypto.so"),
            QStringLiteral("libqopensslbackend"), QStringLiteral("libqcertonlybackend"),
            QStringLiteral("libSeluScanner.so"),
        };
        for (const QString &library : notAtStart)
            QVERIFY2(matching(first.libraries, library).isEmpty(), qPrintable(library + " is mapped at the first frame"));

        // The token is asked for at start; the store's module serves it once the frame is out.
        QVERIFY(!matching(mappedLibraries(), QStringLiteral("libSeluSecrets.so")).isEmpty());
    }
};

int main(int argc, char **argv)
{
    // Nothing of this account's: its own settings, data and cache, a
    // backend that answers nowhere.
    QTemporaryDir home;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(variable, QFile::encodeName(home.path() + QLatin1Char('/') + QLatin1String(variable)));
    qputenv("SELUVPN_API_BASE_URL", "https://127.0.0.1:9/api");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestStartLoading test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_start_loading.moc"
