#include "web_pages.h"

#include "json_input.h"

#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace selu::devbackend::web {
namespace {

struct Link {
    const char *path;
    const char *label;
};

// The footer of every page: the site's own pages, the ones the app opens.
constexpr Link kSiteLinks[] = {
    {"/", "Home"},          {"/pricing", "Pricing"},   {"/buy", "Buy a token"},       {"/register", "Create an account"},
    {"/dashboard", "Dashboard"}, {"/account", "Account"}, {"/faq", "Help & FAQ"},
    {"/terms", "Terms of Service"}, {"/privacy", "Privacy Policy"},
};

QString esc(const QString &text)
{
    return text.toHtmlEscaped();
}

QByteArray document(const QString &title, const QString &content)
{
    QString footer;
    for (const Link &link : kSiteLinks)
        footer += QStringLiteral("<li><a href=\"%1\">%2</a></li>").arg(QLatin1String(link.path), esc(QLatin1String(link.label)));
    const QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>%1 - Selu VPN</title><style>"
        "body{font-family:system-ui,sans-serif;max-width:40rem;margin:2rem auto;padding:0 1rem;line-height:1.5;color:#1b1b1f}"
        "header a{font-weight:700;text-decoration:none;color:#3d5afe}"
        "code{font-size:1.25rem;padding:.25rem .5rem;background:#eef0ff;border-radius:.25rem}"
        "a.button{display:inline-block;padding:.6rem 1.2rem;background:#3d5afe;color:#fff;border-radius:.5rem;text-decoration:none}"
        "a:focus-visible{outline:3px solid #ff9800;outline-offset:2px}"
        "footer ul{list-style:none;padding:0;display:flex;flex-wrap:wrap;gap:.5rem 1rem}"
        "footer p{color:#666;font-size:.875rem}"
        "</style></head><body>"
        "<header><a href=\"/\">Selu VPN</a></header>"
        "<main><h1>%1</h1>%2</main>"
        "<footer><nav aria-label=\"Site\"><ul>%3</ul></nav>"
        "<p>Development stand-in of the Selu VPN web site, served by selu-devbackend. "
        "It takes no payments and sends no e-mail.</p></footer>"
        "</body></html>\n")
                             .arg(esc(title), content, footer);
    return html.toUtf8();
}

ApiResponse htmlPage(int status, const QString &title, const QString &content)
{
    ApiResponse response;
    response.status = status;
    response.html = document(title, content);
    return response;
}

QString planList(const QJsonArray &plans)
{
    QString items;
    for (const QJsonValue &value : plans) {
        const QJsonObject plan = value.toObject();
        if (!plan.value(QStringLiteral("is_active")).toBool(true))
            continue;
        const double price = plan.value(QStringLiteral("price")).toDouble();
        QString line = QStringLiteral("<strong>%1</strong>: %2 %3")
                           .arg(esc(plan.value(QStringLiteral("name")).toString()),
                                esc(plan.value(QStringLiteral("currency")).toString()),
                                std::trunc(price) == price ? QString::number(static_cast<qint64>(price))
                                                           : QString::number(price, 'f', 2));
        const int days = plan.value(QStringLiteral("duration_days")).toInt();
        if (days > 0)
            line += QStringLiteral(" for %1 day%2").arg(days).arg(days == 1 ? QString() : QStringLiteral("s"));
        const int devices = plan.value(QStringLiteral("max_devices")).toInt();
        if (devices > 0)
            line += QStringLiteral(", %1 device%2").arg(devices).arg(devices == 1 ? QString() : QStringLiteral("s"));
        const QString description = plan.value(QStringLiteral("description")).toString();
        if (!description.isEmpty())
            line += QStringLiteral(". ") + esc(description);
        items += QStringLiteral("<li>") + line + QStringLiteral("</li>");
    }
    if (items.isEmpty())
        return QStringLiteral("<p>No plans are on sale right now.</p>");
    return QStringLiteral("<ul>") + items + QStringLiteral("</ul>");
}

ApiResponse activationPage(const ApiRequest &request)
{
    const QString title = QStringLiteral("Activate your access token");
    const QString token = request.query.value(QStringLiteral("token"));
    if (!isPlainToken(token))
        return htmlPage(400, title,
                        QStringLiteral("<p>This link does not carry a valid access token. Open the link from your "
                                       "e-mail again, or type your token in Selu VPN under "
                                       "&ldquo;Use an access token&rdquo;.</p>"));
    // The token is outside input: it reaches the page escaped and the link
    // percent-encoded, even though its letters need neither today.
    const QString link = QStringLiteral("seluvpn://activate?token=")
        + QString::fromLatin1(QUrl::toPercentEncoding(token));
    return htmlPage(200, title,
                    QStringLiteral("<p>Your access token:</p><p><code>%1</code></p>"
                                   "<p><a class=\"button\" href=\"%2\">Open in Selu VPN</a></p>"
                                   "<p>If the app does not open, start Selu VPN, choose "
                                   "&ldquo;Use an access token&rdquo; and type the token.</p>")
                        .arg(esc(token), esc(link)));
}

} // namespace

bool isPlainToken(const QString &token)
{
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9]+(-[A-Za-z0-9]+)*$"));
    return token.size() <= 64 && kPlain.match(token).hasMatch();
}

std::optional<ApiResponse> page(const ApiRequest &request, const QJsonArray &plans)
{
    QString path = request.path;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);

    std::optional<ApiResponse> response;
    if (path == QLatin1String("/")) {
        response = htmlPage(200, QStringLiteral("Selu VPN"),
                            QStringLiteral("<p>Secure, fast VPN by Tarvane. Free with ads, or Premium with no ads, "
                                           "no session limit and every server location.</p>"
                                           "<p><a class=\"button\" href=\"/pricing\">See the plans</a></p>"));
    } else if (path == QLatin1String("/terms")) {
        response = htmlPage(200, QStringLiteral("Terms of Service"),
                            QStringLiteral("<p>By using Selu VPN you agree to use it lawfully and not to abuse the "
                                           "service or its servers. Free sessions are limited in time and carry "
                                           "ads; Premium plans run for the period bought and allow the number of "
                                           "devices their plan names.</p><p>These terms are a development "
                                           "placeholder.</p>"));
    } else if (path == QLatin1String("/privacy")) {
        response = htmlPage(200, QStringLiteral("Privacy Policy"),
                            QStringLiteral("<p>Selu VPN keeps no log of the sites you visit. We keep your e-mail "
                                           "address or phone number to run your account, and the names of the "
                                           "devices you connect so that you can manage them.</p><p>This policy "
                                           "is a development placeholder.</p>"));
    } else if (path == QLatin1String("/register")) {
        response = htmlPage(200, QStringLiteral("Create an account"),
                            QStringLiteral("<p>Create your account in the Selu VPN app: choose &ldquo;Create an "
                                           "account&rdquo;, enter your e-mail and a password of at least 6 "
                                           "characters, and confirm with the 4-digit code we send you.</p>"
                                           "<p>Then <a href=\"/buy\">buy an access token</a> to go Premium.</p>"));
    } else if (path == QLatin1String("/buy")) {
        response = htmlPage(200, QStringLiteral("Buy an access token"),
                            planList(plans)
                                + QStringLiteral("<p>An access token looks like SELU-XXXX-XXXX-XXXX. This "
                                                 "development site sells nothing: use one of the demo tokens that "
                                                 "selu-devbackend prints when it starts.</p>"));
    } else if (path == QLatin1String("/pricing")) {
        response = htmlPage(200, QStringLiteral("Plans and pricing"),
                            planList(plans) + QStringLiteral("<p><a class=\"button\" href=\"/buy\">Buy an access "
                                                             "token</a></p>"));
    } else if (path == QLatin1String("/dashboard")) {
        response = htmlPage(200, QStringLiteral("Dashboard"),
                            QStringLiteral("<p>Your plan, your access token and your devices. In the app, "
                                           "&ldquo;My Devices&rdquo; lists the devices of your account and lets "
                                           "you remove one.</p><p>This dashboard is a development "
                                           "placeholder.</p>"));
    } else if (path == QLatin1String("/account")) {
        response = htmlPage(200, QStringLiteral("Your account"),
                            QStringLiteral("<p>Change your password and your contact details here once you have "
                                           "signed in.</p><p>This page is a development placeholder: the demo "
                                           "accounts' passwords are set in the backend's seed file.</p>"));
    } else if (path == QLatin1String("/faq")) {
        response = htmlPage(200, QStringLiteral("Help & FAQ"),
                            QStringLiteral("<h2>What is an access token?</h2><p>A code of the form "
                                           "SELU-XXXX-XXXX-XXXX that unlocks Premium without signing in. Type it "
                                           "or scan it in the app under &ldquo;Use an access token&rdquo;.</p>"
                                           "<h2>How many devices can I use?</h2><p>As many as your plan allows. "
                                           "When the limit is reached, the app offers to remove one.</p>"
                                           "<h2>I lost my access token</h2><p>Choose &ldquo;Forgot your access "
                                           "token?&rdquo; in the app: we send a code to your e-mail or WhatsApp "
                                           "and show the token again.</p>"));
    } else if (path == QLatin1String("/activate")) {
        response = activationPage(request);
    }
    if (response && request.method != QLatin1String("GET"))
        throw ApiError(405, QStringLiteral("Method not allowed"));
    return response;
}

} // namespace selu::devbackend::web
