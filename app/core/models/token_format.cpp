#include "token_format.h"

namespace selu::TokenFormat {

bool isTokenLike(const QString &text)
{
    const QString upper = text.toUpper();
    for (const QString &prefix : kPrefixes) {
        if (upper.startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<QString> checkField(const QString &text)
{
    if (text.isEmpty())
        return kEmptyMessage;
    if (!isTokenLike(text))
        return kInvalidMessage;
    return std::nullopt;
}

std::optional<QString> firstToken(const QStringList &codes)
{
    for (const QString &code : codes) {
        if (code.isEmpty())
            continue;
        if (isTokenLike(code))
            return code.toUpper();
    }
    return std::nullopt;
}

} // namespace selu::TokenFormat
