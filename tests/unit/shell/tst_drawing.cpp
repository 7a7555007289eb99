#include <core/theme/bundled_fonts.h>
#include <core/theme/soft_shadow.h>
#include <features/home/home_format.h>
#include <features/home/radar_item.h>

#include <QFontDatabase>
#include <QFontInfo>

#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QTest>

#include <cmath>
#include <numbers>

using namespace selu;

namespace {
constexpr double kPi = std::numbers::pi;

// Renders an item's paint() into an image of its size.
template<typename Item>
QImage render(Item &item)
{
    QImage image(int(item.width()), int(item.height()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    item.paint(&painter);
    return image;
}

// The alpha of the pixel at `radius` from the centre in the direction
// `angle` (clockwise on screen from the positive x axis).
// Every family registered as an application font so far (ids count up from 0).
QStringList applicationFamilies()
{
    QStringList all;
    for (int id = 0; id < 64; ++id)
        all << QFontDatabase::applicationFontFamilies(id);
    return all;
}

int alphaAt(const QImage &image, double angle, double radius)
{
    const QPointF c(image.width() / 2.0, image.height() / 2.0);
    const QPoint p = (c + radius * QPointF(std::cos(angle), std::sin(angle))).toPoint();
    return qAlpha(image.pixel(p));
}
} // namespace

class TestDrawing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void radarGeometryInA190Box()
    {
        const RadarGeometry g = RadarGeometry::forSize(QSizeF(190, 190));
        QCOMPARE(g.center, QPointF(95, 95));
        QCOMPARE(g.radius, 95.0);
        QCOMPARE(g.ringRadii, (QList<qreal>{0.55 * 95, 0.78 * 95, 95}));
        QCOMPARE(g.horizontal, QLineF(0, 95, 190, 95));
        QCOMPARE(g.vertical, QLineF(95, 0, 95, 190));
        QCOMPARE(g.ticks.size(), 24);
        // The first tick points right, the seventh (a quarter turn) points down.
        QCOMPARE(g.ticks.first().p1(), QPointF(95 + 0.93 * 95, 95));
        QCOMPARE(g.ticks.first().p2(), QPointF(190, 95));
        QVERIFY(qAbs(g.ticks.at(6).p2().x() - 95) < 1e-9);
        QVERIFY(qAbs(g.ticks.at(6).p2().y() - 190) < 1e-9);
    }

    void sweepFadesInOverAQuarterTurnBehindTheLine()
    {
        QCOMPARE(radarSweepOpacity(0, 0), 0.0);
        QCOMPARE(radarSweepOpacity(kPi / 4, 0), 0.175);
        QCOMPARE(radarSweepOpacity(kPi / 2, 0), 0.35);
        QCOMPARE(radarSweepOpacity(1.5 * kPi, 0), 0.35);
        // Rotated with the sweep angle, wrapping around the circle.
        QCOMPARE(radarSweepOpacity(0.25 * kPi, 2 * kPi - 0.25 * kPi), 0.35);
        QVERIFY(qAbs(radarSweepOpacity(kPi + 0.1, kPi) - 0.35 * 0.1 / (kPi / 2)) < 1e-9);
    }

    void sweepAngleFollowsTheTimeTurned()
    {
        const struct {
            qint64 elapsedMs;
            qreal angle;
        } cases[] = {{0, 0}, {-5, 0}, {1000, kPi / 2}, {3000, 1.5 * kPi}, {4000, 0}, {9000, kPi / 2}};
        for (const auto &c : cases)
            QVERIFY2(qAbs(radarSweepAngleAt(c.elapsedMs, 4000) - c.angle) < 1e-9, qPrintable(QString::number(c.elapsedMs)));
        QCOMPARE(radarSweepAngleAt(1000, 0), 0.0);
    }

    void paintedSweepMatchesItsGeometry()
    {
        for (double sweep : {0.0, 1.0, 4.0}) {
            RadarItem radar;
            radar.setWidth(190);
            radar.setHeight(190);
            radar.setColor(QColor(0, 200, 100));
            radar.setSweepAngle(sweep);
            const QImage image = render(radar);
            // Sample away from the rings and ticks: at 0.4 r and 0.66 r.
            for (double r : {38.0, 63.0}) {
                for (double offset : {0.2, 0.6, 1.2, 2.5, 4.0, 5.5}) {
                    const int expected = qRound(255 * radarSweepOpacity(sweep + offset, sweep));
                    const int actual = alphaAt(image, sweep + offset, r);
                    QVERIFY2(qAbs(actual - expected) <= 14, qPrintable(QStringLiteral("sweep %1 offset %2 r %3: %4 vs %5")
                                                                           .arg(sweep).arg(offset).arg(r)
                                                                           .arg(actual).arg(expected)));
                }
            }
            // Outside the disc nothing is drawn.
            QCOMPARE(qAlpha(image.pixel(2, 2)), 0);

            // Nor where the button covers the middle; the ring around it is unchanged.
            radar.setInnerRadius(50);
            const QImage holed = render(radar);
            for (double offset : {1.2, 2.5, 4.0}) {
                QCOMPARE(alphaAt(holed, sweep + offset, 38), 0);
                QCOMPARE(alphaAt(holed, sweep + offset, 63), alphaAt(image, sweep + offset, 63));
            }
        }
    }

    // The window draws the sweep on a node of its own at each step; it must
    // land where painting the sweep at that angle would put it.
    void turnedSweepInAWindowMatchesItsGeometry()
    {
        QQuickWindow window;
        window.setColor(Qt::black);
        window.resize(190, 190);
        RadarItem radar(window.contentItem());
        radar.setWidth(190);
        radar.setHeight(190);
        radar.setColor(QColor(0, 200, 100));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (double sweep : {0.0, 1.0, 4.0}) {
            radar.setSweepAngle(sweep);
            const QImage image = window.grabWindow();
            const auto greenAt = [&image](double angle, double radius) {
                const QPointF c(image.width() / 2.0, image.height() / 2.0);
                return qGreen(image.pixel((c + radius * QPointF(std::cos(angle), std::sin(angle))).toPoint()));
            };
            for (double r : {38.0, 63.0}) {
                for (double offset : {0.2, 0.6, 1.2, 2.5, 4.0, 5.5}) {
                    const int expected = qRound(200 * radarSweepOpacity(sweep + offset, sweep));
                    const int actual = greenAt(sweep + offset, r);
                    QVERIFY2(qAbs(actual - expected) <= 12, qPrintable(QStringLiteral("sweep %1 offset %2 r %3: %4 vs %5")
                                                                           .arg(sweep).arg(offset).arg(r)
                                                                           .arg(actual).arg(expected)));
                }
            }
        }
    }

    // The 10 MB colour emoji font stays out of the start-up; the first flag
    // registers it, and text in its family then uses it.
    void emojiFontWaitsForTheFirstFlag()
    {
        const QStringList families = loadBundledFonts();
        for (const char *family : {"Inter", "JetBrains Mono", "Material Design Icons"})
            QVERIFY2(families.contains(QLatin1String(family)), family);
        QVERIFY(!applicationFamilies().contains(QStringLiteral("Noto Color Emoji")));
        QCOMPARE(QFontInfo(QFont(QStringLiteral("Inter"))).family(), QStringLiteral("Inter"));

        QCOMPARE(HomeFormat::flag(QStringLiteral("ke")), QStringLiteral("\U0001F1F0\U0001F1EA"));
        QVERIFY(applicationFamilies().contains(QStringLiteral("Noto Color Emoji")));
        QCOMPARE(ensureEmojiFont(), QStringLiteral("Noto Color Emoji"));
        // Once only.
        const int registered = int(applicationFamilies().size());
        HomeFormat::flag(QStringLiteral("ug"));
        QCOMPARE(int(applicationFamilies().size()), registered);
    }

    void arcsInA165Box()
    {
        const ArcGeometry g = ArcGeometry::forSize(QSizeF(165, 165));
        QCOMPARE(g.ellipse, QRectF(1.75, 1.75, 161.5, 161.5));
        QCOMPARE(g.strokeWidth, 3.5);
        QCOMPARE(g.startAngles, (QList<qreal>{-kPi / 4, 3 * kPi / 4}));
        QCOMPARE(g.sweep, 0.6 * kPi);

        ArcsItem arcs;
        arcs.setWidth(165);
        arcs.setHeight(165);
        arcs.setColor(Qt::red);
        const QImage image = render(arcs);
        const double r = 80.75;
        // On the first arc (it runs clockwise from -45° over 108°), and in the gaps.
        QVERIFY(alphaAt(image, -kPi / 4 + 0.3 * kPi, r) > 200);
        QVERIFY(alphaAt(image, 3 * kPi / 4 + 0.3 * kPi, r) > 200);
        QCOMPARE(alphaAt(image, -kPi / 4 - 0.1 * kPi, r), 0);
        QCOMPARE(alphaAt(image, 0.5 * kPi, r), 0);
    }

    void shadowFadesOutAroundItsShape()
    {
        const QImage mask = SoftShadow::mask(QSize(120, 80), 16, 12);
        // Solid in the middle, fading towards the edge, empty in the corner.
        QCOMPARE(mask.pixelColor(60, 40).alpha(), 255);
        const int edge = mask.pixelColor(16, 40).alpha();
        QVERIFY2(edge > 60 && edge < 200, qPrintable(QString::number(edge)));
        QVERIFY(mask.pixelColor(3, 40).alpha() < edge);
        QCOMPARE(mask.pixelColor(0, 0).alpha(), 0);
    }
};

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
