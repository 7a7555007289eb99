#pragma once

#include "core/models/server.h"

#include <QList>
#include <QSet>
#include <QString>

namespace selu {

// The search field's text as the list matches it: trimmed and lower-cased.
[[nodiscard]] QString normaliseServerQuery(const QString &text);

// The servers whose lower-cased country code, country name or city contains
// `query` (already normalised), in catalogue order. An empty query keeps all.
[[nodiscard]] QList<Server> filterServers(const QList<Server> &servers, const QString &query);

// One country's servers, under the code exactly as the backend sent it.
struct CountrySection final {
    QString countryCode;
    QList<Server> servers;
    friend bool operator==(const CountrySection &, const CountrySection &) = default;
};

// The list as the servers screen shows it: the favourites first (catalogue
// order), then one section per country code ordered by country name (code
// unit by code unit; equal names keep the order the codes first appear in),
// catalogue order inside. A favourite is listed in both places.
struct ServerSections final {
    QList<Server> favourites;
    QList<CountrySection> countries;
    friend bool operator==(const ServerSections &, const ServerSections &) = default;
};

[[nodiscard]] ServerSections groupServers(const QList<Server> &filtered, const QSet<qint64> &favouriteIds);

} // namespace selu
