#include "house_ads_provider.h"

#include "ads_log.h"
#include "core/config/app_config.h"
#include "core/providers/state_container.h"
#include "preference_store.h"

#include <QBuffer>
#include <QCoroNetworkReply>
#include <QHostAddress>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace selu {

namespace {

constexpr qsizetype kMaxHeadline = 90;
constexpr qsizetype kMaxBody = 300;
constexpr qsizetype kMaxCallToAction = 30;
constexpr qsizetype kMaxLink = 2048;

// Keeps no cookie and offers none: the ad server cannot recognise the user.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A text of the card: present, a string, within `max` characters once its
// line breaks and other control characters are folded into spaces.
QString cardText(const QJsonObject &card, const QString &key, qsizetype max)
{
    const QJsonValue v = card.value(key);
    if (!v.isString())
        throw AdsError(QStringLiteral("the card's \"%1\" is not a text").arg(key).toStdString());
    QString text = v.toString();
    for (QChar &c : text) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = QLatin1Char(' ');
    }
    text = text.simplified();
    if (text.isEmpty() || text.size() > max)
        throw AdsError(QStringLiteral("the card's \"%1\" is empty or too long").arg(key).toStdString());
    return text;
}

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
        && a.port(a.scheme() == QLatin1String("https") ? 443 : 80) == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

std::unique_ptr<AdsProvider> AdsProvider::create(StateContainer &container)
{
    HouseAdsProvider::Options options;
    options.server = HouseAdsProvider::defaultServer();
    const QUrl api(AppConfig::apiBaseUrl());
    if (api.scheme() == QLatin1String("http"))
        options.plainHttpHost = api.host();
    return std::make_unique<HouseAdsProvider>(options, container.get<PreferenceStore>(), container.get<AdSurface>());
}

HouseAdsProvider::HouseAdsProvider(Options options, PreferenceStore &store, AdSurface &surface, QObject *parent)
    : AdsProvider(parent)
    , m_options(std::move(options))
    , m_store(store)
    , m_surface(surface)
{
    m_network.setCookieJar(new NoCookies(&m_network));
    m_network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // No credentials of any kind: no cache of answers that could carry state either.
    m_network.setCache(nullptr);
}

QUrl HouseAdsProvider::defaultServer()
{
    const QString fromEnv = qEnvironmentVariable("SELUVPN_AD_SERVER_URL");
    if (!fromEnv.isEmpty())
        return QUrl(fromEnv);
    return QUrl(AppConfig::webBaseUrl() + QStringLiteral("/ads"));
}

bool HouseAdsProvider::isAcceptableServer(const QUrl &server, const QString &plainHttpHost)
{
    if (!server.isValid() || server.host().isEmpty() || !server.userInfo().isEmpty())
        return false;
    if (server.scheme() == QLatin1String("https"))
        return true;
    return server.scheme() == QLatin1String("http")
        && (isLoopback(server.host())
            || (!plainHttpHost.isEmpty() && server.host().compare(plainHttpHost, Qt::CaseInsensitive) == 0));
}

QUrl HouseAdsProvider::endpoint(const QString &name) const
{
    QUrl url = m_options.server;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    url.setPath(path + name);
    url.setQuery(QString());
    return url;
}

QCoro::Task<QByteArray> HouseAdsProvider::fetch(QUrl url, qint64 maxBytes)
{
    if (!isAcceptableServer(url, m_options.plainHttpHost))
        throw AdsError("the ad server's address is not allowed");
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(m_options.timeout.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    QNetworkReply *reply = m_network.get(request);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> guard(reply, [](QNetworkReply *r) { r->deleteLater(); });
    bool tooLarge = false;
    const auto checkSize = [reply, maxBytes, &tooLarge](qint64 received, qint64 total) {
        if (received > maxBytes || total > maxBytes) {
            tooLarge = true;
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, checkSize);
    co_await reply;
    if (tooLarge)
        throw AdsError("the answer is too large");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0)
        throw AdsError(reply->errorString().toStdString());
    if (status != 200)
        throw AdsError(QStringLiteral("the ad server answered %1").arg(status).toStdString());
    QByteArray body = reply->readAll();
    if (body.size() > maxBytes)
        throw AdsError("the answer is too large");
    co_return body;
}

QCoro::Task<void> HouseAdsProvider::requestConsentInfoUpdate()
{
    QPointer<HouseAdsProvider> self(this);
    const QByteArray body = co_await fetch(endpoint(QStringLiteral("consent")), m_options.maxCardBytes);
    if (!self)
        co_return;
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    const QJsonObject o = doc.object();
    const QJsonValue required = o.value(QStringLiteral("required"));
    const QJsonValue version = o.value(QStringLiteral("policy_version"));
    if (!doc.isObject() || !required.isBool() || !version.isString() || version.toString().trimmed().isEmpty())
        throw AdsError("the consent information is malformed");
    m_consentRequired = required.toBool();
    m_policyVersion = version.toString().trimmed();
}

std::optional<HouseAdsProvider::StoredConsent> HouseAdsProvider::storedConsent() const
{
    const auto text = m_store.getString(QString::fromLatin1(kConsentKey));
    if (!text)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    const QJsonValue version = o.value(QStringLiteral("policy_version"));
    const QJsonValue granted = o.value(QStringLiteral("granted"));
    if (!version.isString() || !granted.isBool())
        return std::nullopt; // damaged: asked again
    return StoredConsent{version.toString(), granted.toBool()};
}

QCoro::Task<std::optional<QString>> HouseAdsProvider::loadAndShowConsentFormIfRequired()
{
    if (!m_consentRequired)
        co_return QStringLiteral("the consent information is not known");
    if (!*m_consentRequired)
        co_return std::nullopt;
    const auto stored = storedConsent();
    if (stored && stored->policyVersion == m_policyVersion)
        co_return std::nullopt;
    co_return co_await ask();
}

QCoro::Task<std::optional<QString>> HouseAdsProvider::askConsentAgain()
{
    if (!m_consentRequired)
        co_return QStringLiteral("the consent information is not known");
    co_return co_await ask();
}

QCoro::Task<std::optional<QString>> HouseAdsProvider::ask()
{
    QPointer<HouseAdsProvider> self(this);
    const QString version = m_policyVersion;
    const bool granted = co_await m_surface.askConsent(version);
    if (!self)
        co_return std::nullopt;
    const QJsonObject answer{{QStringLiteral("policy_version"), version}, {QStringLiteral("granted"), granted}};
    if (!m_store.setString(QString::fromLatin1(kConsentKey),
                           QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact))))
        co_return QStringLiteral("the answer could not be stored");
    co_return std::nullopt;
}

std::optional<bool> HouseAdsProvider::consentAnswer() const
{
    const auto stored = storedConsent();
    return stored ? std::optional<bool>(stored->granted) : std::nullopt;
}

bool HouseAdsProvider::canRequestAds() const
{
    if (!m_consentRequired)
        return false;
    const auto stored = storedConsent();
    if (!*m_consentRequired)
        return !stored || stored->granted; // a "no" the user gave stays a no
    return stored && stored->policyVersion == m_policyVersion && stored->granted;
}

QCoro::Task<void> HouseAdsProvider::initialize()
{
    if (!isAcceptableServer(m_options.server, m_options.plainHttpHost))
        throw AdsError("the ad server must be an https address");
    co_return;
}

QCoro::Task<AdCreative> HouseAdsProvider::readCard(QJsonObject card)
{
    AdCreative creative;
    creative.id = card.value(QStringLiteral("id")).toVariant().toString();
    creative.headline = cardText(card, QStringLiteral("headline"), kMaxHeadline);
    creative.body = cardText(card, QStringLiteral("body"), kMaxBody);
    creative.callToAction = cardText(card, QStringLiteral("call_to_action"), kMaxCallToAction);
    const QJsonValue link = card.value(QStringLiteral("link"));
    creative.link = QUrl(link.toString(), QUrl::StrictMode);
    if (!link.isString() || link.toString().size() > kMaxLink || !creative.link.isValid()
        || creative.link.scheme() != QLatin1String("https") || creative.link.host().isEmpty()
        || !creative.link.userInfo().isEmpty())
        throw AdsError("the card's link is not an https address");

    const QJsonValue image = card.value(QStringLiteral("image"));
    if (image.isUndefined() || image.isNull())
        co_return creative;
    if (!image.isString())
        throw AdsError("the card's image is not a text");
    const QUrl imageUrl = m_options.server.resolved(QUrl(image.toString()));
    if (!sameOrigin(imageUrl, m_options.server))
        throw AdsError("the card's image is not on the ad server");
    const QByteArray bytes = co_await fetch(imageUrl, m_options.maxImageBytes);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(64); // megabytes, far above any card the size check lets through
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg")
        throw AdsError("the card's image is not a PNG or JPEG");
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > m_options.maxImageSize.width()
        || size.height() > m_options.maxImageSize.height())
        throw AdsError("the card's image is too large");
    QImage decoded = reader.read();
    if (decoded.isNull())
        throw AdsError(("the card's image does not decode: " + reader.errorString()).toStdString());
    creative.image = std::move(decoded);
    co_return creative;
}

QCoro::Task<AdLoadResult> HouseAdsProvider::load(AdFormat format, QString unitId)
{
    QPointer<HouseAdsProvider> self(this);
    QUrl url = endpoint(QStringLiteral("creative"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("unit"), unitId);
    query.addQueryItem(QStringLiteral("format"),
                       format == AdFormat::rewarded ? QStringLiteral("rewarded") : QStringLiteral("interstitial"));
    url.setQuery(query);
    try {
        const QByteArray body = co_await fetch(url, m_options.maxCardBytes);
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject())
            throw AdsError("the ad server's answer is not a JSON object");
        const QJsonValue data = doc.object().value(QStringLiteral("data"));
        if (data.isNull() || data.isUndefined())
            co_return AdLoadResult{nullptr, QStringLiteral("no fill")};
        if (!data.isObject())
            throw AdsError("the card is not an object");
        AdCreative creative = co_await readCard(data.toObject());
        if (!self)
            co_return AdLoadResult{nullptr, QStringLiteral("the ad provider was closed")};
        co_return AdLoadResult{std::make_shared<HouseAd>(std::move(creative), m_surface), QString()};
    } catch (const std::exception &e) {
        co_return AdLoadResult{nullptr, QString::fromUtf8(e.what())};
    }
}

HouseAd::HouseAd(AdCreative creative, AdSurface &surface)
    : m_creative(std::move(creative))
    , m_surface(&surface)
{
}

HouseAd::~HouseAd()
{
    dispose();
}

void HouseAd::show()
{
    if (m_disposed || !m_surface)
        throw AdsError("the ad was disposed");
    if (m_shownId)
        throw AdsError("the ad was shown already");
    QPointer<HouseAd> self(this);
    m_shownId = m_surface->present(m_creative, [self] {
        if (self)
            Q_EMIT self->dismissed();
    });
    if (!m_shownId)
        throw AdsError("the window is not on screen, or another ad is showing");
}

void HouseAd::dispose()
{
    if (m_disposed)
        return;
    m_disposed = true;
    if (m_shownId && m_surface)
        m_surface->withdraw(m_shownId);
    m_creative = {};
}

} // namespace selu
