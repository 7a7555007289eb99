#include "tunnel_config.h"

#include <QRegularExpression>

namespace selu::host {

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            lines.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    lines.append(current);
    return lines;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString trimmed(const QString &s)
{
    qsizetype begin = 0;
    qsizetype end = s.size();
    while (begin < end && isBlank(s.at(begin)))
        ++begin;
    while (end > begin && isBlank(s.at(end - 1)))
        --end;
    return s.mid(begin, end - begin);
}

QStringList splitTrimmed(const QString &text, const QRegularExpression &separator)
{
    QStringList out;
    const QStringList pieces = text.split(separator);
    for (const QString &piece : pieces) {
        const QString t = piece.trimmed();
        if (!t.isEmpty())
            out.append(t);
    }
    return out;
}

const QStringList &interfaceOnlyKeys()
{
    static const QStringList keys{QStringLiteral("Address"), QStringLiteral("DNS"),    QStringLiteral("MTU"),
                                  QStringLiteral("Table"),   QStringLiteral("PreUp"),  QStringLiteral("PostUp"),
                                  QStringLiteral("PreDown"), QStringLiteral("PostDown"), QStringLiteral("SaveConfig")};
    return keys;
}

} // namespace

ConfigMap parseConfig(const QString &text)
{
    ConfigMap map;
    for (const QString &raw : splitLines(text)) {
        const QString line = trimmed(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('[')))
            continue;
        QStringList parts = line.split(QLatin1Char('='));
        if (parts.size() < 2)
            continue;
        const QString key = trimmed(parts.takeFirst());
        map.insert(key, trimmed(parts.join(QLatin1Char('='))));
    }
    return map;
}

QString formatConfig(const QString &text)
{
    QStringList out;
    for (const QString &raw : splitLines(text)) {
        const QString line = trimmed(raw);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char('#')) || eq < 0) {
            out.append(line);
            continue;
        }
        const QString key = trimmed(line.left(eq));
        if (interfaceOnlyKeys().contains(key))
            continue;
        out.append(key + QStringLiteral(" = ") + trimmed(line.mid(eq + 1)));
    }
    return out.join(QLatin1Char('\n'));
}

std::optional<TunnelSettings> settingsFromConfig(const ConfigMap &config, const QString &configPath, QString *why)
{
    for (const char *key : {"PrivateKey", "Address", "Endpoint", "PublicKey"}) {
        if (!config.contains(QLatin1String(key))) {
            if (why)
                *why = QStringLiteral("missing %1").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    auto optional = [&config](const char *key) -> std::optional<QString> {
        const auto it = config.constFind(QLatin1String(key));
        if (it == config.constEnd())
            return std::nullopt;
        return *it;
    };
    TunnelSettings s;
    s.configPath = configPath;
    s.address = config.value(QStringLiteral("Address"));
    s.dns = optional("DNS");
    s.allowedIps = optional("AllowedIPs").value_or(QStringLiteral("0.0.0.0/0"));
    s.endpoint = config.value(QStringLiteral("Endpoint"));
    s.publicKey = config.value(QStringLiteral("PublicKey"));
    s.privateKey = config.value(QStringLiteral("PrivateKey"));
    s.presharedKey = optional("PresharedKey");
    s.keepalive = optional("PersistentKeepalive");
    return s;
}

QString unsafeValueReason(const TunnelSettings &s)
{
    struct Named {
        const char *name;
        QString value;
    };
    QList<Named> values{{"Address", s.address},     {"AllowedIPs", s.allowedIps}, {"Endpoint", s.endpoint},
                        {"PublicKey", s.publicKey}, {"PrivateKey", s.privateKey}};
    if (s.dns)
        values.append({"DNS", *s.dns});
    if (s.presharedKey)
        values.append({"PresharedKey", *s.presharedKey});
    if (s.keepalive)
        values.append({"PersistentKeepalive", *s.keepalive});
    for (const Named &v : values) {
        for (const QChar c : v.value) {
            if (c.unicode() < 0x20 ? c != QLatin1Char('\t') : (c.unicode() == 0x7f || isLineBreak(c)))
                return QStringLiteral("%1 holds a control character").arg(QLatin1String(v.name));
        }
    }
    QStringList words;
    words << interfaceAddress(s.address) << addressEntries(s.address) << allowedIpEntries(s.allowedIps)
          << s.endpoint << endpointHost(s.endpoint);
    if (s.dns)
        words << dnsServers(*s.dns);
    if (s.keepalive)
        words << *s.keepalive;
    for (const QString &w : std::as_const(words)) {
        if (w.startsWith(QLatin1Char('-')))
            return QStringLiteral("a value starts with \"-\": %1").arg(w);
    }
    return {};
}

QString interfaceAddress(const QString &address)
{
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    return slash < 0 ? address : address.left(slash);
}

QStringList allowedIpEntries(const QString &allowedIps)
{
    static const QRegularExpression comma(QStringLiteral(","));
    return splitTrimmed(allowedIps, comma);
}

QStringList dnsServers(const QString &dns)
{
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    return splitTrimmed(dns, separators);
}

QStringList addressEntries(const QString &address)
{
    return allowedIpEntries(address);
}

QString endpointHost(const QString &endpoint)
{
    if (endpoint.startsWith(QLatin1Char('['))) {
        const qsizetype close = endpoint.indexOf(QLatin1Char(']'));
        if (close > 0)
            return endpoint.mid(1, close - 1);
    }
    QString host = endpoint.left(endpoint.indexOf(QLatin1Char(':')) < 0 ? endpoint.size()
                                                                       : endpoint.indexOf(QLatin1Char(':')));
    host.remove(QLatin1Char('['));
    host.remove(QLatin1Char(']'));
    return host;
}

QString shellQuote(const QString &value)
{
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace selu::host
