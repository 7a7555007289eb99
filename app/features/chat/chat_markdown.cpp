#include "chat_markdown.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QUrl>
#include <QVariantMap>

namespace selu {

namespace {

bool isCode(const QTextBlock &block)
{
    const QTextBlockFormat f = block.blockFormat();
    return f.hasProperty(QTextFormat::BlockCodeFence) || f.hasProperty(QTextFormat::BlockCodeLanguage)
        || f.nonBreakableLines();
}

// Links open in the browser or the mail program; anything else stays text.
bool isWebLink(const QString &href)
{
    const QString scheme = QUrl(href).scheme().toLower();
    return scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("mailto");
}

QString inlineHtml(const QTextBlock &block)
{
    QString out;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.isValid())
            continue;
        const QTextCharFormat format = fragment.charFormat();
        QString text;
        if (format.isImageFormat()) {
            // Never an <img>: the picture would be fetched from wherever it points.
            const QString alt = format.stringProperty(QTextFormat::ImageAltText);
            if (alt.isEmpty())
                continue;
            text = alt.toHtmlEscaped();
        } else {
            text = fragment.text();
            text.remove(QChar::ObjectReplacementCharacter);
            text = text.toHtmlEscaped();
            text.replace(QChar::LineSeparator, QStringLiteral("<br>"));
        }
        if (text.isEmpty())
            continue;
        if (format.fontFixedPitch()) {
            text = QStringLiteral("<span style=\"font-family:'%1'; background-color:%2;\">&nbsp;%3&nbsp;</span>")
                       .arg(QLatin1String(kMarkdownMonoFamily), QLatin1String(kMarkdownCodeBackground), text);
        }
        if (format.fontStrikeOut())
            text = QStringLiteral("<s>") + text + QStringLiteral("</s>");
        if (format.fontItalic())
            text = QStringLiteral("<i>") + text + QStringLiteral("</i>");
        if (format.fontWeight() >= QFont::DemiBold)
            text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
        if (format.isAnchor() && isWebLink(format.anchorHref()))
            text = QStringLiteral("<a href=\"%1\">%2</a>").arg(format.anchorHref().toHtmlEscaped(), text);
        out += text;
    }
    return out;
}

QString markerOf(const QTextBlock &block, const QTextList &list)
{
    switch (block.blockFormat().marker()) {
    case QTextBlockFormat::MarkerType::Checked:
        return QStringLiteral("☑");
    case QTextBlockFormat::MarkerType::Unchecked:
        return QStringLiteral("☐");
    case QTextBlockFormat::MarkerType::NoMarker:
        break;
    }
    const QTextListFormat::Style style = list.format().style();
    if (style == QTextListFormat::ListDecimal)
        return QString::number(list.itemNumber(block) + 1) + QLatin1Char('.');
    return QStringLiteral("•");
}

} // namespace

QVariantList markdownBlocks(const QString &markdown)
{
    QTextDocument doc;
    doc.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub
                                                              | QTextDocument::MarkdownNoHTML));
    QVariantList blocks;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        const int quote = format.intProperty(QTextFormat::BlockQuoteLevel);
        QVariantMap b{{QStringLiteral("quote"), quote}};

        if (isCode(block)) {
            // A code block arrives as one block per line: put them back together.
            QString line = block.text();
            line.replace(QChar::LineSeparator, QLatin1Char('\n'));
            if (!blocks.isEmpty()) {
                QVariantMap last = blocks.constLast().toMap();
                if (last.value(QStringLiteral("kind")) == QLatin1String("code")
                    && last.value(QStringLiteral("quote")).toInt() == quote && block.previous().isValid()
                    && isCode(block.previous())) {
                    last.insert(QStringLiteral("text"), last.value(QStringLiteral("text")).toString() + QLatin1Char('\n') + line);
                    blocks.last() = last;
                    continue;
                }
            }
            b.insert(QStringLiteral("kind"), QStringLiteral("code"));
            b.insert(QStringLiteral("text"), line);
            blocks.append(b);
            continue;
        }
        if (format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            b.insert(QStringLiteral("kind"), QStringLiteral("rule"));
            blocks.append(b);
            continue;
        }

        const QString html = inlineHtml(block);
        if (html.trimmed().isEmpty())
            continue;
        b.insert(QStringLiteral("html"), html);
        if (const int level = format.headingLevel(); level > 0) {
            b.insert(QStringLiteral("kind"), QStringLiteral("heading"));
            b.insert(QStringLiteral("level"), level);
        } else if (const QTextList *list = block.textList()) {
            b.insert(QStringLiteral("kind"), QStringLiteral("item"));
            b.insert(QStringLiteral("marker"), markerOf(block, *list));
            b.insert(QStringLiteral("indent"), std::max(1, list->format().indent()));
        } else {
            b.insert(QStringLiteral("kind"), QStringLiteral("paragraph"));
        }
        blocks.append(b);
    }
    return blocks;
}

} // namespace selu
