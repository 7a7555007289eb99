#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// Starts the real program offscreen and looks at its first frame.
class TestMainWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void opensFixedWindowAndSavesScreenshot()
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("window.png"));
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        app.setProcessEnvironment(env);
        app.start(qEnvironmentVariable("SELUVPN_BIN"), {QStringLiteral("--screenshot"), png});
        QVERIFY2(app.waitForFinished(60000), "the app did not quit after its screenshot");
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        const QImage image(png);
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(420, 760));
    }
};

QTEST_GUILESS_MAIN(TestMainWindow)
#include "tst_main_window.moc"
