#include "assistant.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <array>

namespace selu::devbackend {
namespace {

struct Rule {
    Assistant::Intent intent;
    QSet<QString> words;
};

// Earlier rules win ties: a slow connection is about speed, not connecting.
const std::array<Rule, 7> &rules()
{
    using I = Assistant::Intent;
    static const std::array<Rule, 7> kRules{{
        {I::Slowness, {"slow", "slowly", "speed", "fast", "faster", "lag", "lagging", "latency", "ping", "buffering", "sluggish"}},
        {I::Connecting, {"connect", "connecting", "connection", "connected", "disconnect", "disconnects", "tunnel", "start", "on", "fails", "failed", "error", "stuck", "password", "prompt"}},
        {I::ChoosingServer, {"server", "servers", "location", "locations", "country", "countries", "best", "closest", "nearest", "recommend", "choose", "which"}},
        {I::Privacy, {"privacy", "private", "log", "logs", "track", "tracking", "tracked", "safe", "secure", "security", "anonymous", "leak", "leaks", "dns", "tips", "kill", "switch"}},
        {I::Plans, {"premium", "plan", "plans", "price", "pricing", "upgrade", "pay", "buy", "token", "subscription", "ads", "cap", "limit"}},
        {I::Thanks, {"thanks", "thank", "thx", "great", "awesome", "perfect"}},
        {I::Greeting, {"hi", "hello", "hey", "morning", "evening", "afternoon", "hallo", "jambo"}},
    }};
    return kRules;
}

QStringList words(const QString &text)
{
    static const QRegularExpression kSplit(QStringLiteral("[^a-z0-9']+"));
    return text.toLower().split(kSplit, Qt::SkipEmptyParts);
}

// "more", "why?", "and then?": a short message that continues the last topic.
bool looksLikeFollowUp(const QString &message)
{
    static const QSet<QString> kFollowUps{"more", "why", "how", "and", "else", "then", "explain", "details", "what", "ok", "okay"};
    const QStringList w = words(message);
    if (w.isEmpty() || w.size() > 4)
        return false;
    for (const QString &word : w)
        if (kFollowUps.contains(word))
            return true;
    return false;
}

QString countryName(const QString &code)
{
    static const QHash<QString, QString> kNames{
        {"KE", "Kenya"}, {"US", "USA"},       {"GB", "UK"},           {"DE", "Germany"},
        {"NL", "Netherlands"}, {"SG", "Singapore"}, {"JP", "Japan"}, {"ZA", "South Africa"},
        {"NG", "Nigeria"}, {"FR", "France"},  {"CA", "Canada"},       {"AU", "Australia"}};
    return kNames.value(code.toUpper(), code);
}

QString picksList(const AssistantFacts &facts)
{
    QString out;
    for (const auto &p : facts.quietest)
        out += QStringLiteral("- **%1, %2** (%3): about %4% busy\n")
                   .arg(p.city, countryName(p.countryCode), p.name)
                   .arg(p.loadPercent);
    return out;
}

} // namespace

Assistant::Intent Assistant::classify(const QString &message)
{
    const QStringList w = words(message);
    Intent best = Intent::Unknown;
    int bestScore = 0;
    for (const Rule &rule : rules()) {
        int score = 0;
        for (const QString &word : w)
            if (rule.words.contains(word))
                ++score;
        if (score > bestScore) {
            best = rule.intent;
            bestScore = score;
        }
    }
    return best;
}

QString Assistant::reply(const QString &message, const std::vector<ChatTurn> &context, const AssistantFacts &facts) const
{
    Intent intent = classify(message);
    bool followUp = false;
    if ((intent == Intent::Unknown || intent == Intent::ChoosingServer) && looksLikeFollowUp(message)) {
        // Continue the topic of the user's previous question, if it had one.
        for (auto it = context.rbegin(); it != context.rend(); ++it) {
            if (it->role != QLatin1String("user"))
                continue;
            const Intent earlier = classify(it->content);
            if (earlier != Intent::Unknown && earlier != Intent::Greeting && earlier != Intent::Thanks) {
                intent = earlier;
                followUp = true;
            }
            break;
        }
    }
    return answer(intent, facts, followUp);
}

QString Assistant::answer(Intent intent, const AssistantFacts &facts, bool followUp)
{
    switch (intent) {
    case Intent::Greeting:
        return QStringLiteral("Hello! 👋 I'm **SeluBot**. I can help you with:\n\n"
                              "- connecting to a server\n- choosing the best location\n"
                              "- fixing slow connections\n- keeping your browsing private\n\n"
                              "What would you like to know?");
    case Intent::Thanks:
        return QStringLiteral("You're welcome! If anything else comes up, just ask. 😊");
    case Intent::Connecting:
        if (followUp)
            return QStringLiteral("### Still can't connect?\n\n"
                                  "1. **Quit and reopen** Selu VPN from the menu-bar icon.\n"
                                  "2. Check that no other VPN app is running: two tunnels fight over the routes.\n"
                                  "3. If you use an access token, make sure it has not reached its **device limit**.\n"
                                  "4. Still stuck? Write to our support team and mention the server you tried.");
        return QStringLiteral("### How to connect\n\n"
                              "1. Open the **Home** tab.\n"
                              "2. Pick a location, or keep the recommended one.\n"
                              "3. Press the big **Connect** button.\n"
                              "4. Enter your computer's administrator password when macOS asks: it lets Selu VPN "
                              "set up the secure tunnel.\n\n"
                              "When the button turns green you're protected. If it fails, try another location; "
                              "busy or offline servers are hidden automatically.")
            + (facts.premium ? QString()
                             : QStringLiteral("\n\n> Free sessions last **%1 minutes**; you can continue for free "
                                              "with a new session when one ends.")
                                   .arg(facts.freeCapMinutes));
    case Intent::ChoosingServer: {
        QString text = QStringLiteral("### Choosing a server\n\n"
                                      "- For **speed**, pick the location closest to you.\n"
                                      "- To reach content from a country, pick a server **in that country**.\n"
                                      "- Prefer servers marked *Optimal* or *Excellent*: they are the least busy.\n");
        if (!facts.quietest.empty())
            text += QStringLiteral("\nRight now the quietest locations for you are:\n\n") + picksList(facts);
        if (!facts.premium)
            text += QStringLiteral("\nPremium unlocks every location, including Frankfurt, Tokyo and Singapore.");
        return text;
    }
    case Intent::Slowness:
        if (followUp)
            return QStringLiteral("### Why a VPN can be slower\n\n"
                                  "Your traffic takes a detour through the server and is encrypted on the way. "
                                  "The detour is short when the server is **near you** and **not busy**; "
                                  "a distant or crowded server adds delay.\n\n"
                                  "The **Statistics** tab shows your live speed and latency, so you can compare locations.");
        return QStringLiteral("### Speeding things up\n\n"
                              "1. **Switch to a closer server**: distance adds latency.\n"
                              "2. **Pick a less busy server**: look for *Optimal* or *Excellent*.\n"
                              "3. **Reconnect**: a fresh session often gets a better route.\n"
                              "4. Check your own connection without the VPN; Wi-Fi far from the router is a "
                              "common culprit.\n")
            + (facts.quietest.empty() ? QString()
                                      : QStringLiteral("\nLeast busy right now:\n\n") + picksList(facts));
    case Intent::Privacy:
        return QStringLiteral("### Privacy tips\n\n"
                              "- Turn on the **kill switch** in Settings: all traffic stays in the tunnel, "
                              "IPv6 included.\n"
                              "- Use private DNS such as `1.1.1.1` or `9.9.9.9` (Settings → DNS).\n"
                              "- Keep Selu VPN connected on **public Wi-Fi**, always.\n"
                              "- Your traffic is encrypted with **WireGuard®**; we keep no logs of the sites you visit.\n"
                              "- Remove devices you no longer use from **My Devices**.");
    case Intent::Plans:
        return facts.premium
            ? QStringLiteral("You're on **Premium** 🎉: no ads, no session cap and every location. "
                             "Manage your devices from **My Devices**.")
            : QStringLiteral("### Premium\n\n"
                             "- **No ads** and **no session cap** (free sessions last %1 minutes)\n"
                             "- **Every location**, including premium-only servers\n"
                             "- More devices per account\n\n"
                             "Plans are bought on our website; open **Get Premium** in the app, or activate an "
                             "access token like `SELU-XXXX-XXXX-XXXX` if you already have one.")
                  .arg(facts.freeCapMinutes);
    case Intent::Unknown:
        break;
    }
    return QStringLiteral("I'm not sure I understood that. 🤔 I can help with:\n\n"
                          "- **connecting** to Selu VPN\n- **choosing a server**\n"
                          "- **slow** connections\n- **privacy** tips\n\n"
                          "Could you tell me a bit more?");
}

} // namespace selu::devbackend
