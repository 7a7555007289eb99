// Reading and rewriting WireGuard configurations, the values the scripts
// derive from them, and the netstat counter rows.
#include <macos/macos_tunnel_backend.h>
#include <tunnel_config.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using namespace selu::host;

using Pairs = QList<QPair<QString, QString>>;
// Lets the netstat table hold an expected reading or none; the empty optional stands for output
// without a usable row.
Q_DECLARE_METATYPE(std::optional<TransferReading>)

namespace {

// 44 characters of base64 including the padding, the length of a 32-byte WireGuard key. Rows below
// shorten or alter it to get keys that are just barely wrong.
const QString kKey = QStringLiteral("yAnz5TF+lXXJte14tji3zlMNq+hd2rYUIgJBgB3fBmk=");

// The four required keys, each with a valid value. A test that changes one entry can therefore put
// the result down to that entry alone.
ConfigMap baseline()
{
    return {{"PrivateKey", kKey}, {"Address", "10.66.0.2/32"}, {"Endpoint", "203.0.113.7:51820"}, {"PublicKey", kKey}};
}

} // namespace

// The tests follow a configuration on its way to the scripts. parseConfig and formatConfig read
// loosely what a user may paste, settingsFromConfig picks out the values and demands the required
// ones, and invalidValueReason judges what they contain. The strict pair formatTunnelFile and
// readTunnelFile and the small value helpers come next, then the netstat rows. Each stage checks
// only its own part, so a value that one accepts may still be refused by the next.
class TestTunnelConfig : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parseConfig_data()
    {
        QTest::addColumn<QString>("text");
        // The Pairs alias keeps the comma of QPair<QString, QString> out of the QFETCH macro,
        // which would split the type there.
        QTest::addColumn<Pairs>("expected");
        QTest::newRow("sections flattened, comments and headers skipped")
            << "# comment\n[Interface]\nPrivateKey = a\n  Address=10.0.0.2/32  \n[Peer]\nPublicKey = b\n"
            << Pairs{{"PrivateKey", "a"}, {"Address", "10.0.0.2/32"}, {"PublicKey", "b"}};
        // Only the first "=" separates key and value, so the padding at the end of a key survives.
        QTest::newRow("base64 padding kept")
            << "PublicKey = xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8D==\n"
            << Pairs{{"PublicKey", "xTIBA5rboUvnH4htodjb6e697QjLERt1NAB4mZqp8D=="}};
        // Sections are flattened into one map, so the second PublicKey replaces the first. The
        // Endpoint of the first peer remains because the second gives none.
        QTest::newRow("later peer wins")
            << "[Peer]\nPublicKey = first\nEndpoint = a:1\n[Peer]\nPublicKey = second\n"
            << Pairs{{"PublicKey", "second"}, {"Endpoint", "a:1"}};
        QTest::newRow("crlf and tabs") << "\tDNS\t=\t1.1.1.1\t\r\nMTU = 1280\r\n"
                                       << Pairs{{"DNS", "1.1.1.1"}, {"MTU", "1280"}};
        // A line without "=" is skipped, but an empty key or an empty value is kept as an entry.
        QTest::newRow("lines without = and empty keys")
            << "garbage\n= value\nKey =\n" << Pairs{{"", "value"}, {"Key", ""}};
        QTest::newRow("case kept") << "privatekey = x\n" << Pairs{{"privatekey", "x"}};
        // U+2028 ends a line here just as a newline does, so B becomes a key of its own and not
        // part of A's value.
        QTest::newRow("unicode line separator") << QString::fromUtf8("A = 1\u2028B = 2")
                                                << Pairs{{"A", "1"}, {"B", "2"}};
    }
    void parseConfig()
    {
        QFETCH(QString, text);
        QFETCH(Pairs, expected);
        ConfigMap map;
        for (const auto &[k, v] : expected)
            map.insert(k, v);
        // Qualified because the test method of the same name would otherwise hide the function.
        QCOMPARE(selu::host::parseConfig(text), map);
    }

    void formatConfig_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // Address, DNS, MTU, Table, the four hook commands and SaveConfig go; comments, blank
        // lines and section headers stay in place. Kept pairs get one space on each side of "=",
        // so "PrivateKey=abc=" becomes "PrivateKey = abc=".
        QTest::newRow("interface-only keys dropped, the rest normalised")
            << "[Interface]\nPrivateKey=abc=\nAddress = 10.0.0.2/32\nDNS = 1.1.1.1\nMTU = 1280\nTable = off\n"
               "PreUp = x\nPostUp = iptables -A\nPreDown = y\nPostDown = z\nSaveConfig = true\n\n# keep me\n"
               "[Peer]\n  PublicKey   =   def==  \nEndpoint = h:1"
            << "[Interface]\nPrivateKey = abc=\n\n# keep me\n[Peer]\nPublicKey = def==\nEndpoint = h:1";
        // The keys to drop are matched by exact case, so "address" and "mtu" are only normalised.
        QTest::newRow("lines without = stay; lower-case keys are not interface-only")
            << "odd line\naddress = 1\nmtu=2" << "odd line\naddress = 1\nmtu = 2";
        QTest::newRow("trailing newline gives a trailing empty line") << "A = 1\n" << "A = 1\n";
        // The carriage return and the newline each end a line, which leaves an empty line between
        // the two pairs.
        QTest::newRow("crlf") << "A=1\r\nB=2" << "A = 1\n\nB = 2";
        // Empty entries and stray spaces are removed from AllowedIPs only; the lower-case key
        // keeps "a,,b" as it was.
        QTest::newRow("allowed list cleaned for wg")
            << "[Peer]\nAllowedIPs = 10.0.0.0/8,,192.168.0.0/16 \nallowedips = a,,b"
            << "[Peer]\nAllowedIPs = 10.0.0.0/8, 192.168.0.0/16\nallowedips = a,,b";
    }
    void formatConfig()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(selu::host::formatConfig(text), expected);
    }

    void settingsNeedTheFourKeys_data()
    {
        QTest::addColumn<QString>("missing");
        for (const char *key : {"PrivateKey", "Address", "Endpoint", "PublicKey"})
            QTest::newRow(key) << QString::fromLatin1(key);
    }
    void settingsNeedTheFourKeys()
    {
        QFETCH(QString, missing);
        ConfigMap map{{"PrivateKey", "k"}, {"Address", "a"}, {"Endpoint", "e:1"}, {"PublicKey", "p"}};
        // The full map must pass first, so that the refusal below is due to the removed key. "k"
        // and "a" are no valid values, yet they pass: only presence counts at this stage.
        QVERIFY(settingsFromConfig(map, "/x"));
        map.remove(missing);
        QString why;
        QVERIFY(!settingsFromConfig(map, "/x", &why));
        // The reason names the missing key, so the user or the log shows which one it is.
        QVERIFY(why.contains(missing));
    }

    void settingsDefaults()
    {
        // DNS is present but empty while AllowedIPs is absent. The first stays an empty string,
        // the second gets the default of all IPv4.
        const auto s = settingsFromConfig(
            {{"PrivateKey", "k"}, {"Address", "a"}, {"Endpoint", "e:1"}, {"PublicKey", "p"}, {"DNS", ""}}, "/x");
        QVERIFY(s);
        QCOMPARE(s->allowedIps, QStringLiteral("0.0.0.0/0"));
        QCOMPARE(s->dns, std::optional<QString>(QString())); // present though empty
        // Optional keys that are absent stay unset and do not turn into empty strings.
        QVERIFY(!s->presharedKey && !s->keepalive);
    }

    // What every platform hands to wg, ip, route, ifconfig and networksetup.
    void valueRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("refused");
        // An empty key name means that nothing is replaced: the baseline itself must pass, or the
        // refusals below would prove nothing.
        QTest::newRow("the baseline") << "" << "" << false;
        QTest::newRow("key too short") << "PrivateKey" << kKey.left(43) << true;
        // 42 characters carry 252 of the 256 bits, so the 43rd may use only its upper four bits.
        // "B" stands for 000001 and sets a bit that belongs to no byte, while the "k" of kKey,
        // 100100, leaves the last two clear.
        QTest::newRow("key with a stray last character") << "PublicKey" << kKey.left(42) + "B=" << true;
        QTest::newRow("key outside base64") << "PublicKey" << "!" + kKey.mid(1) << true;
        QTest::newRow("bad preshared key") << "PresharedKey" << "abc" << true;
        QTest::newRow("two addresses") << "Address" << "10.66.0.2/32, fd66::2/128" << false;
        QTest::newRow("shell text in an address") << "Address" << "10.0.0.2'$(id)`x`;" << true;
        QTest::newRow("address read as option") << "Address" << "-alias" << true;
        QTest::newRow("prefix too long") << "Address" << "10.66.0.2/33" << true;
        // Commas and spaces alone hold no entry. An address is required, whereas an empty
        // AllowedIPs or DNS list is accepted.
        QTest::newRow("no address") << "Address" << " , " << true;
        QTest::newRow("two commas and a trailing space") << "AllowedIPs" << "10.0.0.0/8,,192.168.0.0/16 " << false;
        QTest::newRow("all of IPv4 and IPv6") << "AllowedIPs" << "0.0.0.0/0, ::/0" << false;
        QTest::newRow("allowed entry read as option") << "AllowedIPs" << "10.0.0.0/8, -delete" << true;
        QTest::newRow("bits outside the prefix (cleared where used)") << "AllowedIPs" << "10.1.0.0/8" << false;
        QTest::newRow("IPv6 bits outside the prefix (cleared where used)") << "AllowedIPs" << "fd00::1/64" << false;
        QTest::newRow("prefix that is no number") << "AllowedIPs" << "10.0.0.0/x" << true;
        QTest::newRow("empty allowed list") << "AllowedIPs" << "" << false;
        QTest::newRow("dns of both families") << "DNS" << "1.1.1.1, 2606:4700::1111" << false;
        // Spaces separate servers too, so "-x" is an entry of its own and would reach a command as
        // an option.
        QTest::newRow("dns server read as option") << "DNS" << "1.1.1.1 -x" << true;
        QTest::newRow("escape in dns") << "DNS" << QStringLiteral("1.1.1.1\u001b") << true;
        // Servers must be addresses; a name is allowed for the endpoint only.
        QTest::newRow("dns name") << "DNS" << "dns.example.com" << true;
        QTest::newRow("empty dns") << "DNS" << "" << false;
        QTest::newRow("host name endpoint") << "Endpoint" << "vpn.example.com:51820" << false;
        QTest::newRow("bracketed IPv6 endpoint") << "Endpoint" << "[2001:db8::1]:51820" << false;
        // Without brackets the port cannot be told from the colons of the address.
        QTest::newRow("IPv6 endpoint without brackets") << "Endpoint" << "2001:db8::1:51820" << true;
        QTest::newRow("endpoint read as option") << "Endpoint" << "-h:1" << true;
        // Ports run from 1 to 65535; this row and the next stand just outside either end.
        QTest::newRow("port 0") << "Endpoint" << "vpn.example.com:0" << true;
        QTest::newRow("port too large") << "Endpoint" << "vpn.example.com:65536" << true;
        QTest::newRow("no port") << "Endpoint" << "vpn.example.com" << true;
        QTest::newRow("shell text in an endpoint") << "Endpoint" << "h$(id):1" << true;
        QTest::newRow("keepalive") << "PersistentKeepalive" << "25" << false;
        QTest::newRow("keepalive off") << "PersistentKeepalive" << "off" << false;
        QTest::newRow("keepalive too large") << "PersistentKeepalive" << "65536" << true;
        // A line break inside a value would begin a new line wherever the value is written, here
        // one that reads like a setting.
        QTest::newRow("line injected in keepalive") << "PersistentKeepalive" << "25\nset=1" << true;
        // QStringLiteral keeps the NUL inside the string; a plain char literal would be cut to
        // "ab" and test a short key instead.
        QTest::newRow("nul in a key") << "PrivateKey" << QStringLiteral("ab\u0000c") << true;
    }
    void valueRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, refused);
        ConfigMap map = baseline();
        if (!key.isEmpty())
            map.insert(key, value);
        // The settings can be taken without a check because each row replaces or adds a value in
        // the baseline and never removes a required key.
        const QString why = invalidValueReason(*settingsFromConfig(map, "/x"));
        // An empty reason means accepted, so the reason has to be empty exactly when the row is
        // not refused. The reason is printed if the two disagree.
        QVERIFY2(why.isEmpty() != refused, qPrintable(why));
    }

    // The file the Linux runner takes: written from the settings, read back
    // to the same settings, lists cleaned.
    void tunnelFileRoundTrip()
    {
        ConfigMap map = baseline();
        map.insert("DNS", "1.1.1.1  9.9.9.9,");
        map.insert("AllowedIPs", "10.0.0.0/8,,192.168.0.0/16 ");
        map.insert("PresharedKey", kKey);
        map.insert("PersistentKeepalive", "25");
        const TunnelSettings written = *settingsFromConfig(map, "/x");
        const QString file = formatTunnelFile(written);
        // The newlines on both sides pin the whole line, so nothing may trail the cleaned list.
        QVERIFY(file.contains("\nAllowedIPs = 10.0.0.0/8, 192.168.0.0/16\n"));
        QString why;
        const auto read = readTunnelFile(file, "/x", &why);
        QVERIFY2(read, qPrintable(why));
        QCOMPARE(read->allowedIps, QStringLiteral("10.0.0.0/8, 192.168.0.0/16"));
        QCOMPARE(read->dns, std::optional<QString>(QStringLiteral("1.1.1.1, 9.9.9.9")));
        QCOMPARE(read->presharedKey, std::optional<QString>(kKey));
        // Writing what was read gives the same text again, so a file that has been through once no
        // longer changes.
        QCOMPARE(formatTunnelFile(*read), file);
    }

    void tunnelFileRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // Each row damages this one good file in a single way. QString(good) makes a copy first,
        // since insert, replace and remove change the string in place.
        const QString good = formatTunnelFile(*settingsFromConfig(baseline(), "/x"));
        // Text inserted at this offset becomes the last line of [Interface], just ahead of the
        // peer section.
        const qsizetype peer = good.indexOf("[Peer]");
        QTest::newRow("a caller's script") << "#!/bin/bash\ntouch /tmp/pwned\n" << "line 1";
        // parseConfig would accept this line. The strict reader takes only the keys it knows,
        // which also keeps out command hooks such as PostUp.
        QTest::newRow("unknown key") << QString(good).insert(peer, "MTU = 1280\n") << "unknown key";
        QTest::newRow("injected command line") << QString(good).insert(peer, "PostUp = touch /tmp/pwned\n")
                                               << "unknown key";
        // The appended line falls into [Peer], where DNS is not known, although it is allowed in
        // [Interface].
        QTest::newRow("interface key in the peer") << good + "DNS = 1.1.1.1\n" << "unknown key";
        QTest::newRow("key given twice") << good + "Endpoint = 203.0.113.8:1\n" << "given twice";
        QTest::newRow("comment") << "# hi\n" + good << "line 1";
        QTest::newRow("peer first") << "[Peer]\n" + good << "out of place";
        QTest::newRow("second peer") << good + "[Peer]\n" << "out of place";
        QTest::newRow("no peer") << good.left(peer) << "needs an [Interface] and a [Peer]";
        // Carriage returns are refused here, while parseConfig treats them as line ends; the same
        // goes for U+2028 in the next row.
        QTest::newRow("carriage return") << QString(good).replace("\n", "\r\n") << "control character";
        QTest::newRow("line separator") << QString(good).insert(peer, QChar(0x2028)) << "control character";
        // Removes the whole line, so the key is missing and not merely empty.
        QTest::newRow("missing public key") << QString(good).remove(QRegularExpression("PublicKey = [^\n]*\n"))
                                            << "PublicKey";
        QTest::newRow("invalid value") << QString(good).replace("203.0.113.7:51820", "203.0.113.7") << "Endpoint";
        // The added text is nothing but newlines, and the reason must still be the size.
        QTest::newRow("too large") << good + QString(140000, QLatin1Char('\n')) << "too large";
    }
    void tunnelFileRefusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        QString why;
        QVERIFY(!readTunnelFile(text, "/x", &why));
        QVERIFY2(why.contains(reason), qPrintable(why));
    }

    // AllowedIPs read as networks: every spelling of a default route is one,
    // whichever platform and whichever firewall reads it.
    void allowedIpsAsNetworks_data()
    {
        // canonical is the expected list of networks; all4 and all6 tell whether it holds the
        // default route of each family. The two flags are separate, as an IPv6 default says
        // nothing about IPv4.
        QTest::addColumn<QString>("allowedIps");
        QTest::addColumn<QStringList>("canonical");
        QTest::addColumn<bool>("all4");
        QTest::addColumn<bool>("all6");
        QTest::newRow("the usual pair") << "0.0.0.0/0, ::/0" << QStringList{"0.0.0.0/0", "::/0"} << true << true;
        QTest::newRow("::0/0") << "0.0.0.0/0, ::0/0" << QStringList{"0.0.0.0/0", "::/0"} << true << true;
        QTest::newRow("0::/0, no spaces") << "0.0.0.0/0,0::/0" << QStringList{"0.0.0.0/0", "::/0"} << true << true;
        QTest::newRow("long IPv6 zero") << "0:0:0:0:0:0:0:0/0" << QStringList{"::/0"} << false << true;
        QTest::newRow("host bits in the IPv4 default") << " 10.1.2.3/0 " << QStringList{"0.0.0.0/0"} << true << false;
        QTest::newRow("host bits in a network") << "10.1.2.3/8, fd66::1/64"
                                                << QStringList{"10.0.0.0/8", "fd66::/64"} << false << false;
        QTest::newRow("a bare address") << "10.66.0.1" << QStringList{"10.66.0.1/32"} << false << false;
        // Repeats are compared in canonical form: three spellings become "::/0" three times and
        // one is kept.
        QTest::newRow("repeats dropped") << "::/0, ::0/0, 0::0/0" << QStringList{"::/0"} << false << true;
        QTest::newRow("halves are not the default") << "0.0.0.0/1, 128.0.0.0/1"
                                                    << QStringList{"0.0.0.0/1", "128.0.0.0/1"} << false << false;
        // An unreadable entry is kept as written and not dropped, so a mistake stays visible to
        // whoever reads the list.
        QTest::newRow("no network stays as written") << "0.0.0.0/0, nonsense" << QStringList{"0.0.0.0/0", "nonsense"}
                                                     << true << false;
    }
    void allowedIpsAsNetworks()
    {
        QFETCH(QString, allowedIps);
        QFETCH(QStringList, canonical);
        QFETCH(bool, all4);
        QFETCH(bool, all6);
        QCOMPARE(canonicalAllowedIps(allowedIps), canonical);
        // The text form must be the same list joined with a comma and a space, so that both forms
        // always name the same networks.
        QCOMPARE(cleanedAllowedIps(allowedIps), canonical.join(", "));
        const DefaultRoutes routes = defaultRoutes(allowedIps);
        QCOMPARE(routes.ipv4, all4);
        QCOMPARE(routes.ipv6, all6);
    }

    void derivedValues()
    {
        QCOMPARE(interfaceAddress("10.0.0.2/32"), QStringLiteral("10.0.0.2"));
        QCOMPARE(interfaceAddress("10.0.0.2"), QStringLiteral("10.0.0.2"));
        QCOMPARE(allowedIpEntries("0.0.0.0/0, ::/0"), (QStringList{"0.0.0.0/0", "::/0"}));
        QCOMPARE(allowedIpEntries("10.0.0.0/8,,192.168.0.0/16 "), (QStringList{"10.0.0.0/8", "192.168.0.0/16"}));
        // Commas and runs of spaces both separate servers, and the trailing comma adds no empty
        // entry.
        QCOMPARE(dnsServers("1.1.1.1, 8.8.8.8  9.9.9.9,"), (QStringList{"1.1.1.1", "8.8.8.8", "9.9.9.9"}));
        QCOMPARE(dnsServers(""), QStringList());
        QCOMPARE(endpointHost("203.0.113.7:51820"), QStringLiteral("203.0.113.7"));
        QCOMPARE(endpointHost("vpn.example.com:51820"), QStringLiteral("vpn.example.com"));
        // The brackets belong to the notation of the endpoint and not to the address, so they are
        // removed.
        QCOMPARE(endpointHost("[2001:db8::1]:51820"), QStringLiteral("2001:db8::1"));
        // Without a port the text comes back whole and not empty.
        QCOMPARE(endpointHost("noport"), QStringLiteral("noport"));
    }

    void shellQuoteIsOneLiteralWord()
    {
        // Gathers what bash treats specially: both kinds of quotes, two forms of command
        // substitution, a semicolon, a backslash, a line break and doubled single quotes.
        const QString nasty = QStringLiteral("a'b\"c $(id) `id` ; \\ \n'' end");
        QProcess bash;
        // Asks a real bash. printf repeats its format for each argument and ends each with the
        // byte 0x1e, so two separators prove two words. The empty string has to count as a word of
        // its own, and text split in the middle would show extra separators.
        bash.start(QStringLiteral("/bin/bash"),
                   {QStringLiteral("-c"), QStringLiteral("printf '%s\\x1e' ") + shellQuote(nasty) + QLatin1Char(' ') + shellQuote("")});
        QVERIFY(bash.waitForFinished());
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), nasty + QChar(0x1e) + QChar(0x1e));
    }

    void netstatTransfer_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("iface");
        QTest::addColumn<std::optional<TransferReading>>("expected");
        // A link row of a tunnel has no Address, so it has ten columns where the header names
        // eleven. Counted from 0, the received bytes are column 5 and the sent bytes column 8.
        const QString header = "Name       Mtu   Network       Address            Ipkts Ierrs     Ibytes    Opkts Oerrs "
                               "    Obytes  Coll\n";
        // Traced: utun4, 1420, <Link#18>, 12, 0, 345, 67, 0, 890, 0. Column 5 gives 345 and column
        // 8 gives 890.
        QTest::newRow("link row")
            << header + "utun4  1420  <Link#18>  12  0  345  67  0  890  0\n" << "utun4"
            << std::optional(TransferReading{345, 890});
        // The name must match as a whole; a match by prefix would report 111 and 222 of the other
        // interface.
        QTest::newRow("utun40 is not utun4")
            << header + "utun40 1420  <Link#19>  1  0  111  1  0  222  0\nutun4  1420  <Link#18>  1  0  5  1  0  6  0\n"
            << "utun4" << std::optional(TransferReading{5, 6});
        // The row for the address carries the same name but not "<Link", and its 999 must not be
        // taken for the counters.
        QTest::newRow("address row before link row skipped")
            << header + "utun4  1420  10.66.0.2/32  10.66.0.2  9  -  999  9  -  999\n"
                        "utun4  1420  <Link#18>  12  0  345  67  0  890  0\n"
            << "utun4" << std::optional(TransferReading{345, 890});
        // Eight columns end before the sent bytes, so there is no reading at all instead of half
        // of one.
        QTest::newRow("too few columns") << "utun4 1420 <Link#18> 1 0 345 67 0\n" << "utun4"
                                         << std::optional<TransferReading>();
        // Columns are split at spaces only. "utun4" and "1420" joined by a tab are one field,
        // which does not match the name.
        QTest::newRow("tabs are not separators") << "utun4\t1420 <Link#18> 1 0 345 67 0 890 0\n" << "utun4"
                                                 << std::optional<TransferReading>();
        // "3.5" is no whole number, so the search goes on to the next row. Signs are accepted
        // there, which gives 7 and -8.
        QTest::newRow("unreadable count skips to next row")
            << "utun4 1420 <Link#18> 1 0 3.5 1 0 9 0\nutun4 1420 <Link#18> 1 0 +7 1 0 -8 0\n" << "utun4"
            << std::optional(TransferReading{7, -8});
        // 2^63 is one more than a signed 64-bit count can hold. The row is unreadable and no other
        // follows; the next table row takes the largest value that still fits.
        QTest::newRow("out of range") << "utun4 1420 <Link#18> 1 0 9223372036854775808 1 0 1 0\n" << "utun4"
                                      << std::optional<TransferReading>();
        QTest::newRow("largest count") << "utun4 1420 <Link#18> 1 0 9223372036854775807 1 0 0 0\n" << "utun4"
                                       << std::optional(TransferReading{9223372036854775807LL, 0});
        QTest::newRow("no such interface") << header << "utun4" << std::optional<TransferReading>();
    }
    void netstatTransfer()
    {
        QFETCH(QString, output);
        QFETCH(QString, iface);
        QFETCH(std::optional<TransferReading>, expected);
        QCOMPARE(parseNetstatTransfer(output, iface), expected);
    }
};

// The bash test runs a process and nothing here draws, so an application without a GUI is enough.
QTEST_GUILESS_MAIN(TestTunnelConfig)
#include "tst_tunnel_config.moc"
