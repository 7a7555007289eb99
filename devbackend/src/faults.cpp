#include "faults.h"

#include <stdexcept>

namespace selu::devbackend {

QString stripBasePath(QString path)
{
    if (path == QLatin1String("/api"))
        return QStringLiteral("/");
    if (path.startsWith(QLatin1String("/api/")))
        path = path.mid(4);
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

FaultRule FaultRules::parse(const QString &text)
{
    const qsizetype eq = text.lastIndexOf(QLatin1Char('='));
    if (eq <= 0)
        throw std::invalid_argument("expected PATH=STATUS[:DELAY_MS]");
    FaultRule rule;
    QString path = text.left(eq).trimmed();
    if (!path.startsWith(QLatin1Char('/')))
        throw std::invalid_argument("the path must start with /");
    if (path.endsWith(QLatin1Char('*'))) {
        rule.prefix = true;
        path.chop(1);
    }
    rule.path = rule.prefix ? (path.startsWith(QLatin1String("/api/")) ? path.mid(4) : path) : stripBasePath(path);
    const QStringList parts = text.mid(eq + 1).split(QLatin1Char(':'));
    bool ok = false;
    rule.status = parts.value(0).toInt(&ok);
    if (!ok || rule.status < 200 || rule.status > 599)
        throw std::invalid_argument("the status must be a number from 200 to 599");
    if (parts.size() == 2) {
        rule.delayMs = parts[1].toInt(&ok);
        if (!ok || rule.delayMs < 0 || rule.delayMs > 600000)
            throw std::invalid_argument("the delay must be 0 to 600000 milliseconds");
    } else if (parts.size() > 2) {
        throw std::invalid_argument("expected PATH=STATUS[:DELAY_MS]");
    }
    return rule;
}

std::optional<FaultRule> FaultRules::find(const QString &rawPath) const
{
    const QString path = stripBasePath(rawPath);
    for (const FaultRule &rule : m_rules) {
        if (rule.prefix ? path.startsWith(rule.path) : path == rule.path)
            return rule;
    }
    return std::nullopt;
}

QString FaultRules::messageFor(int status)
{
    switch (status) {
    case 400: return QStringLiteral("Bad request");
    case 401: return QStringLiteral("Please sign in again");
    case 403: return QStringLiteral("Access denied");
    case 404: return QStringLiteral("Not found");
    case 409: return QStringLiteral("Conflict");
    case 429: return QStringLiteral("Too many requests. Please wait and try again");
    case 503: return QStringLiteral("Service temporarily unavailable");
    default: break;
    }
    return status >= 500 ? QStringLiteral("Internal server error") : QStringLiteral("Request refused");
}

} // namespace selu::devbackend
