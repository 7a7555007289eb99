#include "seed.h"

#include "crypto.h"
#include "json_input.h"

#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace selu::devbackend {
namespace {

[[noreturn]] void seedError(const QString &where, const QString &what)
{
    throw std::runtime_error(QStringLiteral("seed: %1: %2").arg(where, what).toStdString());
}

// Runs a reader and turns its 400 into a seed error that names the entry.
template <typename F>
auto checked(const QString &where, F &&read)
{
    try {
        return read();
    } catch (const ApiError &e) {
        seedError(where, e.message);
    }
}

int positiveInt(const QJsonObject &obj, const QString &key, int fallback, const QString &where, int min = 1)
{
    const auto v = checked(where, [&] { return input::optionalInt(obj, key); });
    if (!v)
        return fallback;
    if (*v < min || *v > 1'000'000)
        seedError(where, QStringLiteral("\"%1\" is out of range").arg(key));
    return static_cast<int>(*v);
}

bool optionalBool(const QJsonObject &obj, const QString &key, bool fallback, const QString &where)
{
    const QJsonValue v = obj.value(key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool())
        seedError(where, QStringLiteral("\"%1\" must be a boolean").arg(key));
    return v.toBool();
}

SeedSettings readSettings(const QJsonObject &o)
{
    const QString where = QStringLiteral("settings");
    SeedSettings s;
    s.freeSessionCapMinutes = positiveInt(o, QStringLiteral("free_session_cap_minutes"), s.freeSessionCapMinutes, where);
    s.codeTtlMinutes = positiveInt(o, QStringLiteral("code_ttl_minutes"), s.codeTtlMinutes, where);
    // The single wait of older seed files still counts, unless a purpose names its own.
    const QString shared = QStringLiteral("code_resend_seconds");
    s.codeResendSecondsRegistration = positiveInt(
        o, QStringLiteral("code_resend_seconds_registration"),
        positiveInt(o, shared, s.codeResendSecondsRegistration, where, 0), where, 0);
    s.codeResendSecondsRecovery = positiveInt(o, QStringLiteral("code_resend_seconds_recovery"),
                                              positiveInt(o, shared, s.codeResendSecondsRecovery, where, 0), where, 0);
    s.codeMaxAttempts = positiveInt(o, QStringLiteral("code_max_attempts"), s.codeMaxAttempts, where);
    s.defaultMaxDevices = positiveInt(o, QStringLiteral("default_max_devices"), s.defaultMaxDevices, where);
    s.persistentKeepalive = positiveInt(o, QStringLiteral("persistent_keepalive"), s.persistentKeepalive, where, 0);
    s.wireguardPort = positiveInt(o, QStringLiteral("wireguard_port"), s.wireguardPort, where);
    if (s.wireguardPort > 65535)
        seedError(where, QStringLiteral("\"wireguard_port\" is out of range"));
    checked(where, [&] {
        if (auto v = input::optionalString(o, QStringLiteral("dns")))
            s.dns = *v;
        if (auto v = input::optionalString(o, QStringLiteral("allowed_ips")))
            s.allowedIps = *v;
        if (auto v = input::optionalString(o, QStringLiteral("tunnel_network")))
            s.tunnelNetwork = *v;
        s.serverPrivateKey = input::optionalString(o, QStringLiteral("server_private_key"));
        return 0;
    });
    // Each of these lands in a configuration line: no line breaks allowed.
    for (const QString &value : {s.dns, s.allowedIps})
        if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')) || value.trimmed().isEmpty())
            seedError(where, QStringLiteral("\"dns\" and \"allowed_ips\" must be one non-empty line"));
    Ipv4Pool::parse(s.tunnelNetwork);
    if (s.serverPrivateKey && !crypto::wireGuardPublicKey(*s.serverPrivateKey))
        seedError(where, QStringLiteral("\"server_private_key\" is not a WireGuard private key"));
    return s;
}

SeedServer readServer(const QJsonObject &o, const QString &where)
{
    static const QRegularExpression kHostname(QStringLiteral("^[A-Za-z0-9.-]{1,253}$"));
    SeedServer s;
    checked(where, [&] {
        s.id = input::requiredInt(o, QStringLiteral("id"));
        s.name = input::requiredString(o, QStringLiteral("name"));
        s.hostname = input::requiredString(o, QStringLiteral("hostname"));
        s.publicIp = input::optionalString(o, QStringLiteral("public_ip"));
        s.city = input::requiredString(o, QStringLiteral("city"));
        s.countryCode = input::requiredString(o, QStringLiteral("country_code"));
        s.regionCode = input::optionalString(o, QStringLiteral("region_code"));
        s.status = input::requiredString(o, QStringLiteral("status"));
        return 0;
    });
    if (s.id < 1)
        seedError(where, QStringLiteral("\"id\" must be positive"));
    if (!kHostname.match(s.hostname).hasMatch())
        seedError(where, QStringLiteral("\"hostname\" is not a host name"));
    s.currentPeers = positiveInt(o, QStringLiteral("current_peers"), 0, where, 0);
    s.maxPeers = positiveInt(o, QStringLiteral("max_peers"), 500, where, 0);
    s.premiumOnly = optionalBool(o, QStringLiteral("is_premium_only"), false, where);
    return s;
}

SeedDevice readDevice(const QJsonValue &value, const QString &where, const std::vector<SeedServer> &servers)
{
    if (!value.isObject())
        seedError(where, QStringLiteral("must be an object"));
    const QJsonObject o = value.toObject();
    SeedDevice d;
    checked(where, [&] {
        d.name = input::optionalString(o, QStringLiteral("name"));
        d.type = input::optionalString(o, QStringLiteral("type"));
        d.serverId = input::optionalInt(o, QStringLiteral("server_id"));
        return 0;
    });
    if (d.serverId
        && std::none_of(servers.begin(), servers.end(), [&](const SeedServer &s) { return s.id == *d.serverId; }))
        seedError(where, QStringLiteral("\"server_id\" %1 is not a seed server").arg(*d.serverId));
    d.active = optionalBool(o, QStringLiteral("active"), true, where);
    return d;
}

SeedAccount readAccount(const QJsonObject &o, const QString &where, int defaultMaxDevices,
                        const std::vector<SeedServer> &servers)
{
    SeedAccount a;
    checked(where, [&] {
        if (auto email = input::optionalString(o, QStringLiteral("email")))
            a.email = input::normaliseEmail(*email);
        a.password = input::optionalString(o, QStringLiteral("password"));
        a.name = input::optionalString(o, QStringLiteral("name"));
        if (auto phone = input::optionalString(o, QStringLiteral("phone")))
            a.phone = input::normalisePhone(*phone);
        if (auto plan = input::optionalString(o, QStringLiteral("plan")))
            a.plan = *plan;
        if (auto status = input::optionalString(o, QStringLiteral("status")))
            a.status = *status;
        a.accessToken = input::normaliseAccessToken(input::requiredString(o, QStringLiteral("access_token")));
        if (auto days = input::optionalInt(o, QStringLiteral("plan_days")))
            a.planDays = static_cast<int>(*days);
        if (auto cap = input::optionalInt(o, QStringLiteral("session_cap_minutes")))
            a.sessionCapMinutes = static_cast<int>(*cap);
        a.note = input::optionalString(o, QStringLiteral("note")).value_or(QString());
        a.codeChannel = input::optionalString(o, QStringLiteral("code_channel")).value_or(a.codeChannel);
        return 0;
    });
    static const QRegularExpression kToken(QStringLiteral("^SELU-[A-Z0-9]{4}-[A-Z0-9]{4}-[A-Z0-9]{4}$"));
    if (!kToken.match(a.accessToken).hasMatch())
        seedError(where, QStringLiteral("\"access_token\" must look like SELU-XXXX-XXXX-XXXX"));
    a.verifyAtSignUp = optionalBool(o, QStringLiteral("verify_at_sign_up"), false, where);
    if (a.verifyAtSignUp) {
        if (!a.email || a.password)
            seedError(where, QStringLiteral("\"verify_at_sign_up\" needs an email and no password: "
                                            "the password is chosen at sign-up"));
    } else if (a.email.has_value() != a.password.has_value()) {
        seedError(where, QStringLiteral("an account with an email needs a password, and only then"));
    }
    if (a.codeChannel != QLatin1String("email") && a.codeChannel != QLatin1String("whatsapp"))
        seedError(where, QStringLiteral("\"code_channel\" must be \"email\" or \"whatsapp\""));
    if (a.codeChannel == QLatin1String("whatsapp") && !a.phone)
        seedError(where, QStringLiteral("\"code_channel\" \"whatsapp\" needs a phone"));
    a.maxDevices = positiveInt(o, QStringLiteral("max_devices"), defaultMaxDevices, where);
    a.unclaimedPremium = optionalBool(o, QStringLiteral("unclaimed_premium"), false, where);

    const QJsonValue devices = o.value(QStringLiteral("devices"));
    if (!devices.isUndefined() && !devices.isNull() && !devices.isArray())
        seedError(where, QStringLiteral("\"devices\" must be a list"));
    const QJsonArray list = devices.toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        a.devices.push_back(readDevice(list[i], where + QStringLiteral(".devices[%1]").arg(i), servers));
    if (!a.devices.empty() && a.verifyAtSignUp)
        seedError(where, QStringLiteral("an account waiting for its sign-up has no devices yet"));
    if (a.devices.size() > static_cast<size_t>(a.maxDevices))
        seedError(where, QStringLiteral("more \"devices\" than \"max_devices\" allows"));
    return a;
}

QJsonArray readPlans(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isArray())
        seedError(QStringLiteral("plans"), QStringLiteral("must be a list"));
    const QJsonArray plans = value.toArray();
    for (qsizetype i = 0; i < plans.size(); ++i) {
        const QString where = QStringLiteral("plans[%1]").arg(i);
        if (!plans[i].isObject())
            seedError(where, QStringLiteral("must be an object"));
        const QJsonObject p = plans[i].toObject();
        checked(where, [&] {
            (void)input::requiredInt(p, QStringLiteral("id"));
            (void)input::requiredString(p, QStringLiteral("name"));
            (void)input::requiredString(p, QStringLiteral("code"));
            return 0;
        });
        if (!p.value(QStringLiteral("price")).isDouble())
            seedError(where, QStringLiteral("\"price\" must be a number"));
    }
    return plans;
}

SeedAds readAds(const QJsonValue &value)
{
    SeedAds ads;
    if (value.isUndefined() || value.isNull())
        return ads;
    if (!value.isObject())
        seedError(QStringLiteral("ads"), QStringLiteral("must be an object"));
    const QJsonObject o = value.toObject();
    const QJsonObject consent = o.value(QStringLiteral("consent")).toObject();
    ads.consentRequired = optionalBool(consent, QStringLiteral("required"), false, QStringLiteral("ads.consent"));
    checked(QStringLiteral("ads.consent"), [&] {
        ads.policyVersion = input::optionalString(consent, QStringLiteral("policy_version")).value_or(ads.policyVersion);
        return 0;
    });
    static const QRegularExpression kImage(QStringLiteral("^[a-z0-9-]{1,64}\\.(png|jpg|jpeg)$"));
    const QJsonArray list = o.value(QStringLiteral("creatives")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString where = QStringLiteral("ads.creatives[%1]").arg(i);
        if (!list[i].isObject())
            seedError(where, QStringLiteral("must be an object"));
        const QJsonObject c = list[i].toObject();
        SeedCreative creative;
        checked(where, [&] {
            creative.id = input::requiredString(c, QStringLiteral("id"));
            creative.headline = input::requiredString(c, QStringLiteral("headline"));
            creative.body = input::requiredString(c, QStringLiteral("body"));
            creative.callToAction = input::requiredString(c, QStringLiteral("call_to_action"));
            creative.link = input::requiredString(c, QStringLiteral("link"));
            creative.image = input::optionalString(c, QStringLiteral("image"));
            return 0;
        });
        if (!creative.link.startsWith(QLatin1String("https://")))
            seedError(where, QStringLiteral("\"link\" must be an https address"));
        if (creative.image
            && (!kImage.match(*creative.image).hasMatch()
                || !QFile::exists(QStringLiteral(":/devbackend/ads/") + *creative.image)))
            seedError(where, QStringLiteral("\"image\" must name a picture shipped with the backend"));
        for (const QJsonValue &unit : c.value(QStringLiteral("units")).toArray()) {
            if (!unit.isString())
                seedError(where, QStringLiteral("\"units\" must be a list of texts"));
            creative.units << unit.toString();
        }
        ads.creatives.push_back(std::move(creative));
    }
    return ads;
}

} // namespace

const SeedServer *Seed::server(qint64 id) const
{
    for (const SeedServer &s : servers)
        if (s.id == id)
            return &s;
    return nullptr;
}

Seed Seed::fromJson(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        seedError(QStringLiteral("file"), QStringLiteral("not a JSON object (%1)").arg(error.errorString()));
    const QJsonObject root = doc.object();

    Seed seed;
    seed.settings = readSettings(root.value(QStringLiteral("settings")).toObject());

    QSet<qint64> ids;
    const QJsonArray servers = root.value(QStringLiteral("servers")).toArray();
    for (qsizetype i = 0; i < servers.size(); ++i) {
        const QString where = QStringLiteral("servers[%1]").arg(i);
        if (!servers[i].isObject())
            seedError(where, QStringLiteral("must be an object"));
        SeedServer s = readServer(servers[i].toObject(), where);
        if (ids.contains(s.id))
            seedError(where, QStringLiteral("duplicate id %1").arg(s.id));
        ids.insert(s.id);
        seed.servers.push_back(std::move(s));
    }

    seed.plans = readPlans(root.value(QStringLiteral("plans")));

    const QJsonValue ad = root.value(QStringLiteral("ad_config"));
    if (!ad.isUndefined() && !ad.isNull() && !ad.isObject())
        seedError(QStringLiteral("ad_config"), QStringLiteral("must be an object or null"));
    seed.adConfig = ad.isObject() ? ad : QJsonValue(QJsonValue::Null);
    seed.ads = readAds(root.value(QStringLiteral("ads")));

    QSet<QString> tokens;
    QSet<QString> emails;
    const QJsonArray accounts = root.value(QStringLiteral("accounts")).toArray();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const QString where = QStringLiteral("accounts[%1]").arg(i);
        if (!accounts[i].isObject())
            seedError(where, QStringLiteral("must be an object"));
        SeedAccount a = readAccount(accounts[i].toObject(), where, seed.settings.defaultMaxDevices, seed.servers);
        if (tokens.contains(a.accessToken) || (a.email && emails.contains(*a.email)))
            seedError(where, QStringLiteral("duplicate access token or email"));
        tokens.insert(a.accessToken);
        if (a.email)
            emails.insert(*a.email);
        seed.accounts.push_back(std::move(a));
    }
    return seed;
}

Seed Seed::builtIn()
{
    return fromFile(QStringLiteral(":/devbackend/default_seed.json"));
}

Seed Seed::fromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        seedError(path, file.errorString());
    return fromJson(file.readAll());
}

Ipv4Pool Ipv4Pool::parse(const QString &cidr)
{
    const QStringList parts = cidr.trimmed().split(QLatin1Char('/'));
    QHostAddress address;
    bool ok = false;
    const int prefix = parts.value(1).toInt(&ok);
    if (parts.size() != 2 || !address.setAddress(parts[0]) || address.protocol() != QAbstractSocket::IPv4Protocol
        || !ok || prefix < 8 || prefix > 29)
        seedError(QStringLiteral("settings"), QStringLiteral("\"tunnel_network\" must be an IPv4 network /8 to /29"));
    Ipv4Pool pool;
    pool.prefix = prefix;
    const quint32 mask = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    pool.network = address.toIPv4Address() & mask;
    return pool;
}

quint32 Ipv4Pool::lastClient() const
{
    const quint32 size = quint32(1) << (32 - prefix);
    return network + size - 2; // the last address is the broadcast address
}

QString Ipv4Pool::format(quint32 address)
{
    return QHostAddress(address).toString();
}

} // namespace selu::devbackend
