#pragma once

#include "faults.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace selu::devbackend {

struct Options {
    QString listenHost = QStringLiteral("127.0.0.1");
    int listenPort = 8787;
    QString dbPath = QStringLiteral(":memory:");
    QString seedPath;   // empty: the built-in seed
    QString adConfigPath; // replaces the seed's ad configuration
    QString outboxPath;
    QString endpoint;   // HOST:PORT written into issued configurations
    QString wgInterface;
    QString tlsCert;
    QString tlsKey;
    FaultRules faults;
    bool testClock = false;
    bool adsFill = false;    // --ads: the ad server hands out the seed's cards
    bool adsConsent = false; // --ads-consent: the ad server asks for consent
};

// Parses the command line; on a usage error prints it and returns nothing.
[[nodiscard]] std::optional<Options> parseOptions(const QStringList &arguments);

// "HOST:PORT" or "[V6]:PORT"; false when it is neither.
[[nodiscard]] bool splitHostPort(const QString &text, QString &host, int &port, bool allowZero);

} // namespace selu::devbackend
