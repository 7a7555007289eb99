#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace selu::TokenFormat {

// The prefixes an access token starts with, upper-cased.
inline const QStringList kPrefixes{QStringLiteral("SELU-"), QStringLiteral("QUELT-")};

inline const QString kEmptyMessage = QStringLiteral("Please enter your access token");
inline const QString kInvalidMessage = QStringLiteral("Invalid token format");

// Upper-cased, the text starts with one of the prefixes. No trimming: a
// leading space makes it not token-like.
[[nodiscard]] bool isTokenLike(const QString &text);

// The token field's check when an activation is asked for: the message to
// show under the field, or nothing when the field is valid.
[[nodiscard]] std::optional<QString> checkField(const QString &text);

// The first scanned code whose text is token-like, upper-cased; codes
// without text are skipped. Nothing when none is.
[[nodiscard]] std::optional<QString> firstToken(const QStringList &codes);

} // namespace selu::TokenFormat
