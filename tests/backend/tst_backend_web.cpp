// The web pages selu-devbackend serves beside its API: the pages the app opens
// in the browser, and the activation page that links back to the app.
#include "backend_process.h"

#include <QUrl>
#include <QtTest>

class TestBackendWeb : public QObject {
    Q_OBJECT

private:
    BackendProcess m_backend;

private slots:
    void initTestCase() { QVERIFY2(m_backend.start(), qPrintable(m_backend.error())); }

    void servesThePagesTheAppOpens_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("content");
        QTest::newRow("site") << "/" << "<h1>Selu VPN</h1>";
        QTest::newRow("terms") << "/terms" << "<h1>Terms of Service</h1>";
        QTest::newRow("privacy") << "/privacy" << "<h1>Privacy Policy</h1>";
        QTest::newRow("register") << "/register" << "<h1>Create an account</h1>";
        QTest::newRow("buy lists the plans") << "/buy" << "Premium Monthly</strong>: KES 1000 for 30 days";
        QTest::newRow("pricing lists the plans") << "/pricing" << "Premium Weekly</strong>: KES 300 for 7 days";
        QTest::newRow("dashboard") << "/dashboard" << "<h1>Dashboard</h1>";
        QTest::newRow("account") << "/account" << "<h1>Your account</h1>";
        QTest::newRow("faq, escaped title") << "/faq" << "<h1>Help &amp; FAQ</h1>";
        QTest::newRow("trailing slash") << "/faq/" << "<h1>Help &amp; FAQ</h1>";
    }

    void servesThePagesTheAppOpens()
    {
        QFETCH(QString, path);
        QFETCH(QString, content);
        const auto r = m_backend.page(path);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.contentType, QByteArray("text/html; charset=utf-8"));
        QVERIFY(r.raw.startsWith("<!DOCTYPE html>"));
        QVERIFY2(r.raw.contains(content.toUtf8()), r.raw.constData());
    }

    void pagesAndApiStayApart()
    {
        // The same names below /api are not pages, and pages take no other method.
        const auto api = m_backend.get(QStringLiteral("/terms"));
        QCOMPARE(api.status, 404);
        QVERIFY(api.contentType.startsWith("application/json"));
        QCOMPARE(m_backend.send("POST", QUrl(m_backend.baseUrl()).resolved(QUrl(QStringLiteral("/terms"))).toString(),
                                "{}", {})
                     .status,
                 405);
        QCOMPARE(m_backend.page(QStringLiteral("/nothing-here")).status, 404);
        // The activation API and the activation page share a name, not a path.
        const auto activated = m_backend.post(QStringLiteral("/activate"), {{QStringLiteral("token"), QStringLiteral("SELU-TEAM-DEMO-0006")}});
        QCOMPARE(activated.status, 200);
        QVERIFY(!activated.body.value(QStringLiteral("api_token")).toString().isEmpty());
    }

    void activationPageLinksBackToTheApp_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("status");
        QTest::newRow("token") << "SELU-ABCD-EFGH-JKLM" << 200;
        QTest::newRow("second prefix, lower case") << "quelt-ab12-cd34-ef56" << 200;
        QTest::newRow("markup") << "<script>alert(1)</script>" << 400;
        QTest::newRow("attribute breakout") << "SELU-1\" onclick=\"x" << 400;
        QTest::newRow("another parameter") << "SELU-1&next=https://evil.test" << 400;
        QTest::newRow("inner space") << "SELU ABCD" << 400;
        QTest::newRow("too long") << QStringLiteral("SELU-") + QString(60, QLatin1Char('A')) << 400;
    }

    void activationPageLinksBackToTheApp()
    {
        QFETCH(QString, token);
        QFETCH(int, status);
        const auto r = m_backend.page(QStringLiteral("/activate?token=")
                                      + QString::fromLatin1(QUrl::toPercentEncoding(token)));
        QCOMPARE(r.status, status);
        QCOMPARE(r.contentType, QByteArray("text/html; charset=utf-8"));
        const QString html = QString::fromUtf8(r.raw);
        if (status == 200) {
            QVERIFY2(html.contains(QStringLiteral("href=\"seluvpn://activate?token=%1\"").arg(token)), qPrintable(html));
            QVERIFY(html.contains(QStringLiteral("<code>%1</code>").arg(token)));
        } else {
            QVERIFY(!html.contains(QLatin1String("seluvpn://")));
            QVERIFY(!html.contains(QLatin1String("<script")));
            QVERIFY(!html.contains(QLatin1String("onclick")));
            QVERIFY(!html.contains(QLatin1String("evil.test")));
        }
        // Nothing the link carried reaches the log.
        QVERIFY(!m_backend.output().contains(token.toUtf8()));
    }

    void withoutATokenThePageRefuses()
    {
        const auto r = m_backend.page(QStringLiteral("/activate"));
        QCOMPARE(r.status, 400);
        QVERIFY(r.raw.contains("does not carry a valid access token"));
    }
};

QTEST_GUILESS_MAIN(TestBackendWeb)
#include "tst_backend_web.moc"
