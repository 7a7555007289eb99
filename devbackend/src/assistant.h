#pragma once

#include <QString>

#include <vector>

namespace selu::devbackend {

// What the assistant may mention about the caller and the catalogue.
struct AssistantFacts {
    bool premium = false;
    int freeCapMinutes = 90;
    struct Pick {
        QString name;
        QString city;
        QString countryCode;
        int loadPercent = 0;
    };
    std::vector<Pick> quietest; // servers the caller may use, least loaded first
};

struct ChatTurn {
    QString role; // "user" or "assistant"
    QString content;
};

// SeluBot: a small rule-based support assistant. It recognises a handful of
// intents by keywords and answers in Markdown.
class Assistant final {
public:
    enum class Intent { Greeting, Connecting, ChoosingServer, Slowness, Privacy, Plans, Thanks, Unknown };

    [[nodiscard]] static Intent classify(const QString &message);
    [[nodiscard]] QString reply(const QString &message, const std::vector<ChatTurn> &context,
                                const AssistantFacts &facts) const;

private:
    [[nodiscard]] static QString answer(Intent intent, const AssistantFacts &facts, bool followUp);
};

} // namespace selu::devbackend
