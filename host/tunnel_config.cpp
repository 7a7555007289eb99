/*
 * Turns WireGuard configuration text into settings, checks their values and writes them back as
 * files. parseConfig reads loosely into a map, settingsFromConfig picks the settings out of it,
 * and invalidValueReason judges the values. formatTunnelFile writes checked settings out, and
 * readTunnelFile takes such text back through a strict parser and the same checks.
 * settingsFromConfig only looks at which keys are present, so its result is unchecked until
 * invalidValueReason has returned an empty string. The functions share no changing state, just a
 * few constant lists and patterns built on first use.
 */
#include "tunnel_config.h"

#include <QRegularExpression>

#include <arpa/inet.h>

namespace selu::host {

namespace {

// Covers LF, VT, FF and CR as one range, then NEL and the Unicode line and paragraph separators.
// splitLines and hasControlCharacter both rely on it, so what splits a line here can't hide inside
// a checked value.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// Each break character ends a line by itself, so "a\r\nb" gives "a", "" and "b". The extra empty
// line is harmless to parseConfig, which skips it, and shows up as a blank line in formatConfig.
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
    // The text after the last break is added even when empty, so formatConfig's join keeps a final
    // newline.
    lines.append(current);
    return lines;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Strips spaces and tabs only, unlike QString::trimmed, which takes all white space. Other odd
// characters at the edges stay in the value, where the later checks can see them.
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

// Pieces that are empty after trimming are dropped, so "a,, b," split at commas gives "a" and "b",
// and an empty text gives an empty list.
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

// Never fails: lines without "=" are skipped, and a repeated key keeps its last value. A "#" after
// a value is not a comment here but stays part of the value.
ConfigMap parseConfig(const QString &text)
{
    ConfigMap map;
    for (const QString &raw : splitLines(text)) {
        const QString line = trimmed(raw);
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('[')))
            continue;
        // Only the first "=" separates; the others are joined back because Base64 keys end in one.
        // "PublicKey = abc=" splits into three parts and gives the value "abc=".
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
        // The match is case-sensitive: a line with the key "mtu" would be kept.
        if (interfaceOnlyKeys().contains(key))
            continue;
        const QString value = trimmed(line.mid(eq + 1));
        out.append(key + QStringLiteral(" = ")
                   + (key == QLatin1String("AllowedIPs") ? cleanedAllowedIps(value) : value));
    }
    return out.join(QLatin1Char('\n'));
}

std::optional<TunnelSettings> settingsFromConfig(const ConfigMap &config, const QString &configPath, QString *why)
{
    // The first missing key in this order is the one reported. A key with an empty value counts as
    // present and is left to invalidValueReason.
    for (const char *key : {"PrivateKey", "Address", "Endpoint", "PublicKey"}) {
        if (!config.contains(QLatin1String(key))) {
            if (why)
                *why = QStringLiteral("missing %1").arg(QLatin1String(key));
            return std::nullopt;
        }
    }
    // Keeps an absent key apart from an empty one: "DNS =" gives an empty string, no DNS line
    // gives nullopt.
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

namespace {

// When bytes is given, it must have room for 4 bytes with AF_INET and 16 with AF_INET6. The limit
// of 45 characters is the longest text form of an IPv6 address.
bool parseIp(const QString &text, int family, unsigned char *bytes)
{
    if (text.isEmpty() || text.size() > 45)
        return false;
    // The lower bound also keeps out a NUL, at which inet_pton would stop and accept just the text
    // before it.
    for (const QChar c : text) {
        // inet_pton reads bytes: anything outside ASCII is not an address.
        if (c.unicode() > 0x7e || c.unicode() <= 0x20)
            return false;
    }
    unsigned char scratch[16];
    return ::inet_pton(family, text.toLatin1().constData(), bytes ? bytes : scratch) == 1;
}

// A decimal number of at most `digits` digits, no sign, up to `max`.
std::optional<int> smallNumber(const QString &text, int digits, int max)
{
    // The digit limit also keeps the sum below from overflowing: five digits reach 99999 at most.
    // Leading zeros are accepted, so "007" is 7.
    if (text.isEmpty() || text.size() > digits)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > max)
        return std::nullopt;
    return value;
}

// "ip" or "ip/prefix"; bits past the prefix are allowed (they are cleared
// wherever the value is used as a network).
QString cidrProblem(const QString &entry)
{
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    const QString ip = slash < 0 ? entry : entry.left(slash);
    int length = 0;
    if (parseIp(ip, AF_INET, nullptr))
        length = 4;
    else if (parseIp(ip, AF_INET6, nullptr))
        length = 16;
    else
        return QStringLiteral("%1 is not an IP address").arg(ip);
    // A slash with nothing after it fails too, because smallNumber refuses an empty text.
    if (slash >= 0 && !smallNumber(entry.mid(slash + 1), 3, length * 8))
        return QStringLiteral("%1 has no valid prefix length").arg(entry);
    return {};
}

// An IPv4 network uses the first four bytes and leaves the rest zero. As parseNetwork returns it,
// the bits past the prefix are zero.
struct Network {
    bool v6 = false;
    unsigned char bytes[16] = {};
    int prefix = 0;
};

std::optional<Network> parseNetwork(const QString &entry)
{
    // Everything below depends on this check: it is why the prefix can be dereferenced without a
    // test and why an address that is not IPv4 must be IPv6.
    if (!cidrProblem(entry).isEmpty())
        return std::nullopt;
    const qsizetype slash = entry.indexOf(QLatin1Char('/'));
    Network n;
    const QString ip = slash < 0 ? entry : entry.left(slash);
    n.v6 = !parseIp(ip, AF_INET, n.bytes);
    if (n.v6)
        parseIp(ip, AF_INET6, n.bytes);
    const int bits = n.v6 ? 128 : 32;
    n.prefix = slash < 0 ? bits : *smallNumber(entry.mid(slash + 1), 3, bits);
    for (int bit = n.prefix; bit < bits; ++bit)
        n.bytes[bit / 8] &= static_cast<unsigned char>(~(0x80 >> (bit % 8)));
    return n;
}

// inet_ntop writes one spelling for equal bytes, which lets canonicalAllowedIps find repeats by
// comparing text.
QString networkText(const Network &n)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(n.v6 ? AF_INET6 : AF_INET, n.bytes, text, sizeof text);
    return QStringLiteral("%1/%2").arg(QLatin1String(text)).arg(n.prefix);
}

// ASCII letters, digits and hyphens only. A trailing dot is refused because it leaves an empty
// last label, and a label can't start with a hyphen, so the name can't look like an option.
bool isHostName(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-'))
            || label.endsWith(QLatin1Char('-')))
            return false;
        for (const QChar c : label) {
            const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
                || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-');
            if (!ok)
                return false;
        }
    }
    return true;
}

QString endpointProblem(const QString &endpoint)
{
    QString host;
    QString port;
    if (endpoint.startsWith(QLatin1Char('['))) {
        const qsizetype close = endpoint.indexOf(QLatin1Char(']'));
        // A port must follow the bracket directly. In "[2001:db8::1]:51820" the bracket closes at
        // index 12, so the host is the 11 characters from 1 and the port starts at 14.
        if (close < 0 || endpoint.mid(close + 1, 1) != QLatin1String(":"))
            return QStringLiteral("the endpoint needs [address]:port");
        host = endpoint.mid(1, close - 1);
        port = endpoint.mid(close + 2);
        if (!isIpv6Literal(host))
            return QStringLiteral("the endpoint's %1 is not an IPv6 address").arg(host);
    } else {
        const qsizetype colon = endpoint.indexOf(QLatin1Char(':'));
        // A second colon is refused, so an IPv6 address without brackets ends here instead of
        // being cut at its first colon.
        if (colon < 0 || endpoint.indexOf(QLatin1Char(':'), colon + 1) >= 0)
            return QStringLiteral("the endpoint needs host:port");
        host = endpoint.left(colon);
        port = endpoint.mid(colon + 1);
        if (!isIpv4Literal(host) && !isHostName(host))
            return QStringLiteral("the endpoint's %1 is neither an address nor a host name").arg(host);
    }
    const auto number = smallNumber(port, 5, 65535);
    if (!number || *number == 0)
        return QStringLiteral("the endpoint's port %1 is not 1 to 65535").arg(port);
    return {};
}

// 32 bytes are 256 bits, which need 43 Base64 characters (258 bits) and one "=" of padding, 44 in
// all.
bool isKey(const QString &value)
{
    if (value.size() != 44 || !value.endsWith(QLatin1Char('=')))
        return false;
    // Checked by hand because fromBase64 by default skips characters outside the alphabet instead
    // of failing.
    for (qsizetype i = 0; i < 43; ++i) {
        const QChar c = value.at(i);
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') || c == QLatin1Char('/');
        if (!ok)
            return false;
    }
    // Canonical only: the unused low bits of the last character are zero, as wg requires.
    const QByteArray raw = QByteArray::fromBase64(value.toLatin1());
    return raw.size() == 32 && raw.toBase64() == value.toLatin1();
}

// Tabs count as control characters, and isLineBreak adds the breaks above the ASCII range.
bool hasControlCharacter(const QString &value)
{
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || isLineBreak(c))
            return true;
    }
    return false;
}

} // namespace

QString invalidValueReason(const TunnelSettings &s)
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
    // This must come before the list checks: dnsServers splits at any white space, so a line break
    // between two servers would otherwise pass as a separator.
    for (const Named &v : values) {
        if (hasControlCharacter(v.value))
            return QStringLiteral("%1 holds a control character").arg(QLatin1String(v.name));
    }

    // The key messages name the setting but leave out its value, so no private or preshared key
    // ends up in the reason.
    if (!isKey(s.privateKey))
        return QStringLiteral("PrivateKey is not a key");
    if (!isKey(s.publicKey))
        return QStringLiteral("PublicKey is not a key");
    if (s.presharedKey && !isKey(*s.presharedKey))
        return QStringLiteral("PresharedKey is not a key");

    const QStringList addresses = addressEntries(s.address);
    // Address must hold at least one entry. AllowedIPs and DNS may be empty lists, since their
    // loops then have nothing to refuse.
    if (addresses.isEmpty())
        return QStringLiteral("Address names no address");
    for (const QString &a : addresses) {
        if (const QString why = cidrProblem(a); !why.isEmpty())
            return QStringLiteral("Address: ") + why;
    }
    for (const QString &n : allowedIpEntries(s.allowedIps)) {
        if (const QString why = cidrProblem(n); !why.isEmpty())
            return QStringLiteral("AllowedIPs: ") + why;
    }
    if (s.dns) {
        for (const QString &server : dnsServers(*s.dns)) {
            if (!isIpv4Literal(server) && !isIpv6Literal(server))
                return QStringLiteral("DNS: %1 is not an IP address").arg(server);
        }
    }
    if (const QString why = endpointProblem(s.endpoint); !why.isEmpty())
        return QStringLiteral("Endpoint: ") + why;
    if (s.keepalive && *s.keepalive != QLatin1String("off") && !smallNumber(*s.keepalive, 5, 65535))
        return QStringLiteral("PersistentKeepalive is not off or 0 to 65535");
    return {};
}

// Writes the values without checking them, so the settings must have passed invalidValueReason
// first: a line break in a value would start a new line of the file. configPath is not written;
// readTunnelFile gets it from its caller.
QString formatTunnelFile(const TunnelSettings &s)
{
    QString o = QStringLiteral("[Interface]\n");
    o += QStringLiteral("PrivateKey = ") + s.privateKey + QLatin1Char('\n');
    o += QStringLiteral("Address = ") + addressEntries(s.address).join(QStringLiteral(", ")) + QLatin1Char('\n');
    if (s.dns)
        o += QStringLiteral("DNS = ") + dnsServers(*s.dns).join(QStringLiteral(", ")) + QLatin1Char('\n');
    o += QStringLiteral("\n[Peer]\n");
    o += QStringLiteral("PublicKey = ") + s.publicKey + QLatin1Char('\n');
    if (s.presharedKey)
        o += QStringLiteral("PresharedKey = ") + *s.presharedKey + QLatin1Char('\n');
    o += QStringLiteral("AllowedIPs = ") + cleanedAllowedIps(s.allowedIps) + QLatin1Char('\n');
    o += QStringLiteral("Endpoint = ") + s.endpoint + QLatin1Char('\n');
    if (s.keepalive)
        o += QStringLiteral("PersistentKeepalive = ") + *s.keepalive + QLatin1Char('\n');
    return o;
}

std::optional<TunnelSettings> readTunnelFile(const QString &text, const QString &configPath, QString *why)
{
    const auto refuse = [why](const QString &reason) -> std::optional<TunnelSettings> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    // Counted in UTF-8 bytes, as the limit is, not in QChars, and done before any parsing.
    if (text.toUtf8().size() > kMaxTunnelFileBytes)
        return refuse(QStringLiteral("the file is too large"));
    for (const QChar c : text) {
        // Newline is the one control character allowed, so files with CR LF line ends or tabs are
        // refused, and splitting at "\n" below finds every line.
        if (c != QLatin1Char('\n') && (c.unicode() < 0x20 || c.unicode() == 0x7f || isLineBreak(c)))
            return refuse(QStringLiteral("the file holds a control character"));
    }
    static const QStringList interfaceKeys{QStringLiteral("PrivateKey"), QStringLiteral("Address"), QStringLiteral("DNS")};
    static const QStringList peerKeys{QStringLiteral("PublicKey"), QStringLiteral("PresharedKey"),
                                      QStringLiteral("AllowedIPs"), QStringLiteral("Endpoint"),
                                      QStringLiteral("PersistentKeepalive")};
    // Moves only from none to interface to peer. Each header is accepted in just one state, which
    // rules out repeated or swapped sections and a second peer.
    enum class Section { none, interface, peer } section = Section::none;
    ConfigMap map;
    int lineNumber = 0;
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        // Counted before blank lines are skipped, so the number in a message is the line's place
        // in the file, from 1.
        ++lineNumber;
        const QString line = trimmed(raw);
        if (line.isEmpty())
            continue;
        if (line == QLatin1String("[Interface]")) {
            if (section != Section::none)
                return refuse(QStringLiteral("line %1: [Interface] out of place").arg(lineNumber));
            section = Section::interface;
            continue;
        }
        if (line == QLatin1String("[Peer]")) {
            if (section != Section::interface)
                return refuse(QStringLiteral("line %1: [Peer] out of place").arg(lineNumber));
            section = Section::peer;
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Comment lines are refused as well: without "=" they stop here, with one they fail as an
        // unknown key.
        if (eq < 0 || section == Section::none)
            return refuse(QStringLiteral("line %1 is not a key line of a section").arg(lineNumber));
        const QString key = trimmed(line.left(eq));
        const QStringList &known = section == Section::interface ? interfaceKeys : peerKeys;
        if (!known.contains(key))
            return refuse(QStringLiteral("line %1: unknown key \"%2\"").arg(lineNumber).arg(key.left(40)));
        // One map serves both sections, since their key lists have no name in common. insert would
        // silently replace the first value.
        if (map.contains(key))
            return refuse(QStringLiteral("line %1: %2 given twice").arg(lineNumber).arg(key));
        map.insert(key, trimmed(line.mid(eq + 1)));
    }
    // [Peer] is accepted only after [Interface], so ending in peer proves that both were there.
    if (section != Section::peer)
        return refuse(QStringLiteral("the file needs an [Interface] and a [Peer] section"));
    QString missing;
    auto settings = settingsFromConfig(map, configPath, &missing);
    if (!settings)
        return refuse(missing);
    if (const QString problem = invalidValueReason(*settings); !problem.isEmpty())
        return refuse(problem);
    return settings;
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

QStringList canonicalAllowedIps(const QString &allowedIps)
{
    QStringList out;
    for (const QString &entry : allowedIpEntries(allowedIps)) {
        const std::optional<Network> n = parseNetwork(entry);
        const QString text = n ? networkText(*n) : entry;
        if (!out.contains(text))
            out.append(text);
    }
    return out;
}

QString cleanedAllowedIps(const QString &allowedIps)
{
    return canonicalAllowedIps(allowedIps).join(QStringLiteral(", "));
}

DefaultRoutes defaultRoutes(const QString &allowedIps)
{
    DefaultRoutes routes;
    for (const QString &entry : allowedIpEntries(allowedIps)) {
        if (const std::optional<Network> n = parseNetwork(entry); n && n->prefix == 0)
            (n->v6 ? routes.ipv6 : routes.ipv4) = true;
    }
    return routes;
}

QStringList dnsServers(const QString &dns)
{
    // A run of commas and white space is one separator, so servers may be listed with commas,
    // spaces or both.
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
    // Reached without a leading bracket or when the bracket is never closed. The text up to the
    // first colon is the host, or all of it when there is no colon.
    QString host = endpoint.left(endpoint.indexOf(QLatin1Char(':')) < 0 ? endpoint.size()
                                                                       : endpoint.indexOf(QLatin1Char(':')));
    host.remove(QLatin1Char('['));
    host.remove(QLatin1Char(']'));
    return host;
}

QString endpointPort(const QString &endpoint)
{
    qsizetype from = 0;
    if (endpoint.startsWith(QLatin1Char('['))) {
        from = endpoint.indexOf(QLatin1Char(']'));
        if (from < 0)
            return {};
    }
    // Colons inside the brackets don't count: in "[2001:db8::1]" the last one is at 10, before the
    // bracket at 12, so the port is empty. With no colon at all, -1 is below 0 and gives the same.
    // The port's text is not checked here.
    const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
    return colon < from ? QString() : endpoint.mid(colon + 1);
}

// inet_pton wants all four decimal parts, so the short form "10.1" is refused.
bool isIpv4Literal(const QString &text)
{
    return parseIp(text, AF_INET, nullptr);
}

// The bare address only: brackets or a prefix length make it fail.
bool isIpv6Literal(const QString &text)
{
    return parseIp(text, AF_INET6, nullptr);
}

QString shellQuote(const QString &value)
{
    QString quoted = value;
    // Inner quotes are replaced before the outer ones are added, or those would be escaped too.
    // "it's" becomes 'it'\''s', and an empty value becomes '', still one word.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace selu::host
