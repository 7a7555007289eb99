// The ad server selu-devbackend runs beside its API: consent, the seeded
// house ads in turn, their pictures, no fill unless asked to fill, and a
// refusal of anything that could tell who the user is.
#include "backend_process.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

namespace {
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    [[nodiscard]] QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

Answer fetch(const BackendProcess &backend, const QString &pathAndQuery, const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    static QNetworkAccessManager network;
    QNetworkRequest request(QUrl(backend.baseUrl()).resolved(QUrl(pathAndQuery)));
    for (const auto &h : headers)
        request.setRawHeader(h.first, h.second);
    QNetworkReply *reply = network.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    Answer a{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(),
             reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    reply->deleteLater();
    return a;
}
} // namespace

class TestBackendAds : public QObject {
    Q_OBJECT

private:
    BackendProcess m_filling;
    BackendProcess m_empty;

private slots:
    void initTestCase()
    {
        QVERIFY2(m_filling.start({QStringLiteral("--ads"), QStringLiteral("--ads-consent")}), qPrintable(m_filling.error()));
        QVERIFY2(m_empty.start(), qPrintable(m_empty.error()));
    }

    void consent()
    {
        QCOMPARE(fetch(m_filling, QStringLiteral("/ads/consent")).json(),
                 (QJsonObject{{"required", true}, {"policy_version", "2024-06"}}));
        QCOMPARE(fetch(m_empty, QStringLiteral("/ads/consent")).json().value("required"), QJsonValue(false));
    }

    void cardsInTurnWithTheirPictures()
    {
        QStringList seen;
        for (int i = 0; i < 4; ++i) {
            const Answer a = fetch(m_filling, QStringLiteral("/ads/creative?unit=u1&format=interstitial"));
            QCOMPARE(a.status, 200);
            const QJsonObject card = a.json().value("data").toObject();
            QVERIFY(card.value("link").toString().startsWith("https://"));
            seen << card.value("id").toString();
            const Answer picture = fetch(m_filling, card.value("image").toString());
            QCOMPARE(picture.status, 200);
            QCOMPARE(picture.contentType, QByteArray("image/png"));
            QVERIFY(picture.body.startsWith("\x89PNG\r\n\x1a\n"));
        }
        // Three seeded cards, shown in turn.
        QCOMPARE(seen.mid(0, 3).size(), QSet<QString>(seen.begin(), seen.begin() + 3).size());
        QCOMPARE(seen[3], seen[0]);
        // Without --ads: no fill.
        const Answer none = fetch(m_empty, QStringLiteral("/ads/creative?unit=u1"));
        QCOMPARE(none.status, 200);
        QVERIFY(none.json().value("data").isNull());
        QVERIFY(none.json().contains("data"));
    }

    void refusesWhatCouldIdentifyTheUser_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("bearer token") << QStringLiteral("/ads/creative?unit=u1") << QByteArray("Authorization");
        QTest::newRow("cookie") << QStringLiteral("/ads/consent") << QByteArray("Cookie");
        QTest::newRow("device id in the query") << QStringLiteral("/ads/creative?unit=u1&device_id=guid-1") << QByteArray();
        QTest::newRow("no unit") << QStringLiteral("/ads/creative") << QByteArray();
        QTest::newRow("picture outside the folder") << QStringLiteral("/ads/images/..%2Fdefault_seed.json") << QByteArray();
    }
    void refusesWhatCouldIdentifyTheUser()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, header);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!header.isEmpty())
            headers.append({header, header == "Cookie" ? QByteArray("uid=1") : QByteArray("Bearer abc")});
        const Answer a = fetch(m_filling, path, headers);
        QVERIFY2(a.status == 400 || a.status == 404, qPrintable(QString::number(a.status)));
        QVERIFY(!a.json().contains("data"));
    }
};

QTEST_MAIN(TestBackendAds)
#include "tst_backend_ads.moc"
