#pragma once

#include <QString>
#include <QVariantList>

namespace selu {

// Turns an assistant's Markdown answer into blocks the chat screen lays out
// itself. The text goes through QTextDocument's Markdown reader with raw HTML
// switched off, and each block's inline text is written back as a small rich
// text of our own making: bold, italics, strike-through, inline code and web
// links only. Images become their alternative text and are never loaded;
// HTML in the answer shows as the literal text it is.
//
// Each block is a map:
//   kind   "paragraph", "heading", "item" (of a list), "code" or "rule"
//   html   the inline rich text (paragraphs, headings and items)
//   text   the plain text (code blocks, with their line breaks)
//   level  heading level 1 to 6 (headings)
//   marker "•", "1." or a check box (items)
//   indent list nesting, 1 for a top-level item
//   quote  block-quote depth, 0 outside quotes
[[nodiscard]] QVariantList markdownBlocks(const QString &markdown);

// The inline rich text's look, shared with the screen.
inline constexpr auto kMarkdownMonoFamily = "JetBrains Mono";
// The primary colour at low opacity: a tint that reads on light and dark bubbles.
inline constexpr auto kMarkdownCodeBackground = "rgba(15,169,88,0.16)";

} // namespace selu
