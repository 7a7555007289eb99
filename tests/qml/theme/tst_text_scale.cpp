// The text scale (TitleText, HeadingText, BodyText, CaptionText, MonoText,
// EmojiText over AppText): each step's face, size, weight and colour in both
// schemes, a named size and a scaled one, and what a screen reader hears.

#include <core/providers/state_container.h>
#include <main/qml_setup.h>
#include <runtime/message_link.h>

#include <QAccessible>
#include <QColor>
#include <QFont>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QTest>

#include <memory>

using namespace selu;

class TextScaleTest : public QObject {
    Q_OBJECT

    runtime::MessageLink link;
    std::unique_ptr<StateContainer> container;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QObject> root;
    QObject *theme = nullptr;

    QQuickItem *item(const char *name) { return root->findChild<QQuickItem *>(QLatin1String(name)); }
    QVariant themeValue(const QString &expression)
    {
        QQmlExpression e(qmlContext(root.get()), root.get(), expression);
        return e.evaluate();
    }

private slots:
    void init()
    {
        container = std::make_unique<StateContainer>(link);
        engine = std::make_unique<QQmlEngine>();
        app::prepareEngine(*engine, *container);
        QQmlComponent component(engine.get());
        component.setData(R"(
            import QtQuick
            import Selu
            Column {
                property QtObject theme: AppTheme
                TitleText { objectName: "title"; text: "Devices" }
                HeadingText { objectName: "heading"; text: "Account" }
                BodyText { objectName: "body"; text: "Signed in" }
                CaptionText { objectName: "caption"; text: "2 of 5" }
                MonoText { objectName: "mono"; text: "10.8.0.2" }
                EmojiText { objectName: "emoji"; text: "🇩🇪" }
                BodyText { objectName: "named"; text: "Skip"; size: AppTheme.textSize.bodyLarge }
                TitleText { objectName: "scaled"; text: "Fast"; size: AppTheme.textSize.titleLarge * 0.75 }
            })",
                          QUrl(QStringLiteral("qrc:/text-scale-test/Host.qml")));
        root.reset(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        theme = root->property("theme").value<QObject *>();
        QVERIFY(theme);
        theme->setProperty("animationMs", 0);
    }
    void cleanup()
    {
        root.reset();
        engine.reset();
        container.reset();
    }

    void eachStep_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<QString>("colour"); // a palette member; empty: left as Text has it
        QTest::newRow("title") << "title" << "Inter" << 24 << int(QFont::Bold) << "text";
        QTest::newRow("heading") << "heading" << "Inter" << 18 << int(QFont::Bold) << "text";
        QTest::newRow("body") << "body" << "Inter" << 14 << int(QFont::Normal) << "text";
        QTest::newRow("caption") << "caption" << "Inter" << 12 << int(QFont::Normal) << "muted";
        QTest::newRow("mono") << "mono" << "JetBrains Mono" << 14 << int(QFont::Normal) << "text";
        QTest::newRow("emoji") << "emoji" << "Noto Color Emoji" << 24 << int(QFont::Normal) << "text";
        QTest::newRow("a named size") << "named" << "Inter" << 15 << int(QFont::Normal) << "text";
        // 26 × 0.75 = 19.5, as the onboarding slides scale their titles.
        QTest::newRow("a scaled size") << "scaled" << "Inter" << 19 << int(QFont::Bold) << "text";
    }
    void eachStep()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(QString, colour);
        QQuickItem *text = item(name.toLatin1().constData());
        QVERIFY(text);
        const QFont font = text->property("font").value<QFont>();
        QCOMPARE(font.family(), family);
        QCOMPARE(font.pixelSize(), pixelSize);
        QCOMPARE(int(font.weight()), weight);
        // The colour follows the scheme in force, light and dark alike.
        for (const char *mode : {"light", "dark"}) {
            theme->setProperty("mode", QString::fromLatin1(mode));
            const QColor expected = themeValue(QStringLiteral("AppTheme.scheme.") + colour).value<QColor>();
            QVERIFY(expected.isValid());
            QCOMPARE(text->property("color").value<QColor>(), expected);
        }
    }

    // A screen reader hears each text as static text named by what it says,
    // also after the text changes.
    void screenReaderName()
    {
        QQuickItem *caption = item("caption");
        QVERIFY(caption);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(caption);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::StaticText);
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("2 of 5"));
        caption->setProperty("text", QStringLiteral("3 of 5"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("3 of 5"));
    }
};

QTEST_MAIN(TextScaleTest)
#include "tst_text_scale.moc"
