// Plans, the ad configuration and the support assistant.
#include "backend.h"

#include "assistant.h"
#include "json_input.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace selu::devbackend {
namespace {

// Answers three requests from the seed data: the plans on offer, the ad configuration, and a
// support chat. The chat handler checks the whole request first, then gathers facts about the
// caller's plan and the least loaded servers open to them, and passes these with the message and
// earlier turns to m_assistant for the reply.
constexpr qsizetype kMaxChatMessage = 4000;
constexpr qsizetype kMaxContextTurns = 100;

} // namespace

ApiResponse Backend::plans(const ApiRequest &)
{
    QJsonArray active;
    // A plan without an is_active flag counts as active.
    for (const QJsonValue &plan : m_seed.plans)
        if (plan.toObject().value(QStringLiteral("is_active")).toBool(true))
            active.append(plan);
    return {200, QJsonObject{{QStringLiteral("data"), active}}};
}

ApiResponse Backend::adConfig(const ApiRequest &)
{
    return {200, QJsonObject{{QStringLiteral("data"), m_seed.adConfig}}};
}

ApiResponse Backend::chat(const ApiRequest &r)
{
    const Caller caller = requireCaller(r);
    const QJsonObject body = input::parseObject(r.body);
    const QString message = input::requiredString(body, QStringLiteral("message")).trimmed();
    if (message.isEmpty())
        throw ApiError(400, QStringLiteral("Please type a message"));
    if (message.size() > kMaxChatMessage)
        throw ApiError(400, QStringLiteral("That message is too long"));
    std::vector<ChatTurn> context;
    const QJsonArray turns = input::optionalArray(body, QStringLiteral("context")).value_or(QJsonArray());
    if (turns.size() > kMaxContextTurns)
        throw ApiError(400, QStringLiteral("The conversation is too long. Please start a new one."));
    for (const QJsonValue &turn : turns) {
        if (!turn.isObject())
            throw ApiError(400, QStringLiteral("Each \"context\" entry must be an object"));
        const QJsonObject t = turn.toObject();
        const QString role = input::requiredString(t, QStringLiteral("role"));
        if (role != QLatin1String("user") && role != QLatin1String("assistant"))
            throw ApiError(400, QStringLiteral("\"role\" must be \"user\" or \"assistant\""));
        context.push_back({role, input::requiredString(t, QStringLiteral("content"))});
    }

    const User user = userById(caller.userId);
    AssistantFacts facts;
    facts.premium = isPremium(user);
    // A per-user cap counts only from 1 minute up; an unset, zero or negative one falls back to
    // the seed's default, the rule freeConnect also applies.
    facts.freeCapMinutes = user.sessionCapMinutes && *user.sessionCapMinutes >= 1 ? *user.sessionCapMinutes
                                                                                 : m_seed.settings.freeSessionCapMinutes;
    const auto live = liveCounts();
    for (const SeedServer &s : m_seed.servers) {
        const int peers = s.currentPeers + live.value(s.id);
        // Only servers this user could join now are suggested. The maxPeers < 1 test also keeps
        // the divisor below positive.
        if (!s.isActive() || peers >= s.maxPeers || s.maxPeers < 1 || (s.premiumOnly && !facts.premium))
            continue;
        // The share is rounded to a whole percent, halves upwards: 37 peers of 200 is 18.5, stored
        // as 19.
        facts.quietest.push_back({s.name, s.city, s.countryCode,
                                  static_cast<int>(std::lround(100.0 * peers / s.maxPeers))});
    }
    // Servers with equal rounded percentages keep their seed order, so the suggestions don't
    // shuffle between calls.
    std::stable_sort(facts.quietest.begin(), facts.quietest.end(),
                     [](const auto &a, const auto &b) { return a.loadPercent < b.loadPercent; });
    if (facts.quietest.size() > 3)
        facts.quietest.resize(3);

    return {200, QJsonObject{{QStringLiteral("success"), true},
                             {QStringLiteral("response"), m_assistant->reply(message, context, facts)}}};
}

} // namespace selu::devbackend
