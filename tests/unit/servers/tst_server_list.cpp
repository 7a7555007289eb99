#include <features/servers/server_list.h>
#include <features/servers/server_list_model.h>

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace selu;

namespace {

Server make(qint64 id, const QString &country, const QString &city)
{
    return Server::fromJson({{QStringLiteral("id"), id},
                             {QStringLiteral("name"), QStringLiteral("srv-%1").arg(id)},
                             {QStringLiteral("hostname"), QStringLiteral("s%1.example.net").arg(id)},
                             {QStringLiteral("city"), city},
                             {QStringLiteral("country_code"), country},
                             {QStringLiteral("status"), QStringLiteral("active")}});
}

QList<qint64> ids(const QList<Server> &servers)
{
    QList<qint64> out;
    for (const Server &s : servers)
        out << s.id;
    return out;
}

// A small catalogue in the backend's order.
const QList<Server> &catalogue()
{
    static const QList<Server> list{
        make(1, QStringLiteral("US"), QStringLiteral("New York")),
        make(2, QStringLiteral("KE"), QStringLiteral("Nairobi")),
        make(3, QStringLiteral("DE"), QStringLiteral("Frankfurt")),
        make(4, QStringLiteral("KE"), QStringLiteral("Mombasa")),
        make(5, QStringLiteral("br"), QStringLiteral("São Paulo")),
        make(6, QStringLiteral("de"), QStringLiteral("Berlin")),
        make(7, QStringLiteral("GB"), QStringLiteral("London")),
    };
    return list;
}

QStringList keys(const ServerListModel &model)
{
    QStringList out;
    for (const auto &row : model.rows())
        out << row.key();
    return out;
}

} // namespace

class TestServerList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searchMatchesCodeNameOrCity_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("name, padded and upper-cased") << QStringLiteral("  KEN ") << QList<qint64>{2, 4};
        QTest::newRow("code") << QStringLiteral("ke") << QList<qint64>{2, 4};
        QTest::newRow("city") << QStringLiteral("lond") << QList<qint64>{7};
        // "de" is the code of both German groups and part of no other name or city.
        QTest::newRow("code in either case") << QStringLiteral("DE") << QList<qint64>{3, 6};
        // A code without a name is matched as it is, and so is an accented city.
        QTest::newRow("unnamed code") << QStringLiteral("br") << QList<qint64>{5};
        QTest::newRow("accented city") << QStringLiteral("SÃO") << QList<qint64>{5};
        QTest::newRow("name of a mapped code") << QStringLiteral("uk") << QList<qint64>{7};
        QTest::newRow("no match") << QStringLiteral("zzz") << QList<qint64>{};
        QTest::newRow("blank keeps all") << QStringLiteral("   ") << QList<qint64>{1, 2, 3, 4, 5, 6, 7};
    }
    void searchMatchesCodeNameOrCity()
    {
        QFETCH(QString, typed);
        QFETCH(QList<qint64>, expected);
        QCOMPARE(ids(filterServers(catalogue(), normaliseServerQuery(typed))), expected);
    }

    void groupsByCodeAsSentOrderedByName()
    {
        const ServerSections s = groupServers(catalogue(), {4, 1});
        // Favourites keep catalogue order, whatever order they were starred in.
        QCOMPARE(ids(s.favourites), (QList<qint64>{1, 4}));
        QStringList codes;
        QList<QList<qint64>> members;
        for (const CountrySection &c : s.countries) {
            codes << c.countryCode;
            members << ids(c.servers);
        }
        // Germany (DE, then de as first seen), Kenya, UK, USA, then "br", whose
        // lower-case name sorts after every upper-case one.
        QCOMPARE(codes, (QStringList{"DE", "de", "KE", "GB", "US", "br"}));
        QCOMPARE(members, (QList<QList<qint64>>{{3}, {6}, {2, 4}, {7}, {1}, {5}}));
    }

    void rowsMarkFavouritesAndTheSelection()
    {
        const QSet<qint64> favs{4};
        const auto rows = ServerListModel::rowsFor(groupServers(catalogue(), favs), favs, 4);
        QCOMPARE(rows.size(), 8); // server 4 twice
        QCOMPARE(rows.first().section, QStringLiteral("favourites"));
        QCOMPARE(rows.first().server.id, 4);
        int marked = 0;
        for (const auto &r : rows) {
            QCOMPARE(r.favourite, r.server.id == 4);
            QCOMPARE(r.selected, r.server.id == 4);
            marked += r.selected;
        }
        QCOMPARE(marked, 2);
    }

    // Starring and unstarring insert and remove the favourites row in place, so
    // the list keeps its position and current row; a reordered catalogue resets.
    void modelAppliesChangesInPlace()
    {
        ServerListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const auto rows = [](const QSet<qint64> &favs, std::optional<qint64> selected, QList<Server> list = catalogue()) {
            return ServerListModel::rowsFor(groupServers(list, favs), favs, selected);
        };
        model.setRows(rows({}, std::nullopt));
        QCOMPARE(model.count(), 7);

        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

        model.setRows(rows({7}, std::nullopt));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first().at(1).toInt(), 0);
        // The starred row in its country section changed in place.
        QCOMPARE(changed.size(), 1);
        QCOMPARE(keys(model), (QStringList{"favourites#7", "country:DE#3", "country:de#6", "country:KE#2",
                                           "country:KE#4", "country:GB#7", "country:US#1", "country:br#5"}));

        model.setRows(rows({7}, 2));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(inserted.size(), 1);

        model.setRows(rows({}, 2));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.count(), 7);
        QCOMPARE(resets.size(), 0);

        QList<Server> reordered = catalogue();
        std::swap(reordered[1], reordered[3]); // Mombasa before Nairobi
        model.setRows(rows({}, 2, reordered));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(model.rows().at(2).server.city, QStringLiteral("Mombasa"));
    }
};

QTEST_GUILESS_MAIN(TestServerList)
#include "tst_server_list.moc"
