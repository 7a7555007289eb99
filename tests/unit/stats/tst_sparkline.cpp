#include <features/stats/sparkline_item.h>

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

using namespace selu;

namespace {

using Points = QList<QPointF>;

// Counts the drawings the scene graph asks for.
class CountingSparkline final : public SparklineItem {
public:
    int paints = 0;
    void paint(QPainter *painter) override
    {
        ++paints;
        SparklineItem::paint(painter);
    }
};

} // namespace

class TestSparkline : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void geometry_data()
    {
        QTest::addColumn<QList<double>>("samples");
        QTest::addColumn<bool>("faint");
        QTest::addColumn<Points>("points");
        // In a 100 × 32 box.
        QTest::newRow("no samples: faint middle line") << QList<double>{} << true << Points{{0, 16}, {100, 16}};
        QTest::newRow("one sample: faint middle line") << QList<double>{5e6} << true << Points{{0, 16}, {100, 16}};
        QTest::newRow("flat: along the bottom") << QList<double>{7, 7, 7} << false << Points{{0, 32}, {50, 32}, {100, 32}};
        QTest::newRow("largest on top, smallest at the bottom")
            << QList<double>{10, 30, 20} << false << Points{{0, 32}, {50, 0}, {100, 16}};
        QTest::newRow("differences below 1e-9 count as flat")
            << QList<double>{1.0, 1.0 + 1e-12} << false << Points{{0, 32}, {100, 32 - 1e-12 * 32}};
    }
    void geometry()
    {
        QFETCH(QList<double>, samples);
        QFETCH(bool, faint);
        QFETCH(Points, points);
        const SparklineGeometry g = SparklineGeometry::forSamples(samples, QSizeF(100, 32));
        QCOMPARE(g.faint, faint);
        QCOMPARE(g.points.size(), points.size());
        for (int i = 0; i < points.size(); ++i) {
            QVERIFY2(qAbs(g.points.at(i).x() - points.at(i).x()) < 1e-9, qPrintable(QString::number(i)));
            QVERIFY2(qAbs(g.points.at(i).y() - points.at(i).y()) < 1e-9, qPrintable(QString::number(i)));
        }
    }

    // A full history spreads evenly over the width, one step per sample.
    void twentySamplesSpanTheWidth()
    {
        QList<double> samples;
        for (int i = 0; i < 20; ++i)
            samples << (i % 2 ? 2048.0 : 1024.0) * (i + 1);
        const SparklineGeometry g = SparklineGeometry::forSamples(samples, QSizeF(190, 32));
        QCOMPARE(g.points.size(), 20);
        QCOMPARE(g.points.first().x(), 0.0);
        QCOMPARE(g.points.last().x(), 190.0);
        QCOMPARE(g.points.at(1).x(), 10.0);
        double top = 32, bottom = 0;
        for (const QPointF &p : g.points) {
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        QCOMPARE(top, 0.0);     // the largest, 2048 × 20
        QCOMPARE(bottom, 32.0); // the smallest, the first
        QCOMPARE(g.points.last().y(), 0.0);
        QCOMPARE(g.points.first().y(), 32.0);
    }

    // The drawing: a faint line for one sample, the full colour for a series,
    // nothing filled under the line.
    void drawsStrokeOnly()
    {
        SparklineItem item;
        item.setSize(QSizeF(100, 32));
        item.setColor(QColor(0xFF1FD65F));
        const auto render = [&item] {
            QImage image(100, 32, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            item.paint(&painter);
            return image;
        };
        item.setSamples({42});
        QImage image = render();
        QCOMPARE(qAlpha(image.pixel(50, 16)), qRound(255 * 0.25));
        QCOMPARE(qAlpha(image.pixel(50, 4)), 0);

        item.setSamples({0, 100});
        image = render();
        // The diagonal from bottom-left to top-right in the full colour (its
        // edges antialiased); the corner under it empty.
        QVERIFY(qAlpha(image.pixel(50, 16)) > 200);
        QCOMPARE(qAlpha(image.pixel(90, 28)), 0);
    }

    // Setting the same samples again costs no drawing; new samples or a new colour do.
    void repaintsOnlyOnChange()
    {
        QQuickWindow window;
        window.resize(120, 40);
        CountingSparkline item;
        item.setParentItem(window.contentItem());
        item.setSize(QSizeF(100, 32));
        item.setSamples({1, 2, 3});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(item.paints >= 1);
        QTest::qWait(50);
        const int first = item.paints;

        item.setSamples({1, 2, 3});
        QTest::qWait(100);
        QCOMPARE(item.paints, first);

        item.setSamples({1, 2, 4});
        QTRY_COMPARE(item.paints, first + 1);
        item.setColor(QColor(0xFF34D399));
        QTRY_COMPARE(item.paints, first + 2);
    }
};

QTEST_MAIN(TestSparkline)
#include "tst_sparkline.moc"
