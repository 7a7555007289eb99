// Every text colour of both themes against what it sits on, as the theme
// lists them: 4.5:1, or 3:1 for large text, by the relative luminance of
// sRGB colours. A translucent ground is laid over the one under it first.

#include <core/providers/state_container.h>
#include <main/qml_setup.h>
#include <runtime/message_link.h>

#include <QColor>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>

#include <cmath>
#include <memory>

using namespace selu;

namespace {

double channel(double c)
{
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(const QColor &c)
{
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor over(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

} // namespace

class TestThemeContrast : public QObject {
    Q_OBJECT

    runtime::MessageLink m_link;
    std::unique_ptr<StateContainer> m_container;
    QQmlEngine m_engine;
    std::unique_ptr<QObject> m_probe;

private Q_SLOTS:
    void initTestCase()
    {
        m_container = std::make_unique<StateContainer>(m_link);
        app::prepareEngine(m_engine, *m_container);
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQuick
            import Selu
            QtObject {
                readonly property var light: AppTheme.textPairs(AppTheme.light)
                readonly property var dark: AppTheme.textPairs(AppTheme.dark)
                function shade(scheme, accent) { return AppTheme.textShade(AppTheme[scheme], accent) }
            })",
                          QUrl(QStringLiteral("qrc:/contrast_probe.qml")));
        m_probe.reset(component.create());
        QVERIFY2(m_probe, qPrintable(component.errorString()));
    }

    void ratios_data()
    {
        QTest::addColumn<QString>("scheme");
        QTest::newRow("light") << QStringLiteral("light");
        QTest::newRow("dark") << QStringLiteral("dark");
    }
    // All failing pairs are named at once, with their ratio.
    void ratios()
    {
        QFETCH(QString, scheme);
        const QVariantList pairs = m_probe->property(scheme.toUtf8().constData()).toList();
        QVERIFY(pairs.size() >= 40);
        QStringList failing;
        for (const QVariant &entry : pairs) {
            const QVariantMap pair = entry.toMap();
            const QColor fg = pair.value(QStringLiteral("fg")).value<QColor>();
            QColor bg = pair.value(QStringLiteral("bg")).value<QColor>();
            QVERIFY2(fg.isValid() && bg.isValid(), qPrintable(pair.value(QStringLiteral("what")).toString()));
            QCOMPARE(fg.alpha(), 255);
            if (bg.alpha() < 255) {
                const QColor under = pair.value(QStringLiteral("over")).value<QColor>();
                QVERIFY2(under.isValid() && under.alpha() == 255, qPrintable(pair.value(QStringLiteral("what")).toString()));
                bg = over(bg, under);
            }
            const double need = pair.value(QStringLiteral("large")).toBool() ? 3.0 : 4.5;
            const double ratio = contrast(fg, bg);
            if (ratio < need)
                failing << QStringLiteral("%1: %2 on %3 is %4:1")
                               .arg(pair.value(QStringLiteral("what")).toString(), fg.name(), bg.name())
                               .arg(ratio, 0, 'f', 2);
        }
        QVERIFY2(failing.isEmpty(), qPrintable(failing.join(QLatin1Char('\n'))));
    }

    // The arithmetic itself, on known pairs.
    void ratioOfKnownPairs()
    {
        QCOMPARE(qRound(contrast(Qt::black, Qt::white) * 100), 2100);
        QCOMPARE(qRound(contrast(QColor(0x77, 0x77, 0x77), Qt::white) * 100), 448);
        QCOMPARE(over(QColor(0, 0, 0, 128), Qt::white).red(), 127);
    }

    // Accent colours keep their hue as text; unknown ones pass through.
    void textShadesKeepTheHue()
    {
        for (const char *scheme : {"light", "dark"}) {
            const char *primary = qstrcmp(scheme, "light") == 0 ? "#0FA958" : "#1FD65F";
            for (const char *accent : {primary, "#EF4444", "#FFC107", "#10B981", "#34D399", "#F59E0B", "#647B70"}) {
                QVariant shade;
                QVERIFY(QMetaObject::invokeMethod(m_probe.get(), "shade", Q_RETURN_ARG(QVariant, shade),
                                                  Q_ARG(QVariant, QString::fromLatin1(scheme)),
                                                  Q_ARG(QVariant, QVariant::fromValue(QColor(accent)))));
                const QColor text = shade.value<QColor>();
                QVERIFY2(std::abs(text.hslHueF() - QColor(accent).hslHueF()) < 0.01,
                         qPrintable(QStringLiteral("%1 %2 → %3").arg(scheme, accent, text.name())));
            }
        }
    }
};

QTEST_MAIN(TestThemeContrast)
#include "tst_theme_contrast.moc"
