#include "server_list.h"

#include <algorithm>

namespace selu {

QString normaliseServerQuery(const QString &text)
{
    return text.trimmed().toLower();
}

QList<Server> filterServers(const QList<Server> &servers, const QString &query)
{
    if (query.isEmpty())
        return servers;
    QList<Server> kept;
    for (const Server &s : servers) {
        if (s.countryCode.toLower().contains(query) || CountryLookup::name(s.countryCode).toLower().contains(query)
            || s.city.toLower().contains(query))
            kept.append(s);
    }
    return kept;
}

ServerSections groupServers(const QList<Server> &filtered, const QSet<qint64> &favouriteIds)
{
    ServerSections sections;
    for (const Server &s : filtered) {
        if (favouriteIds.contains(s.id))
            sections.favourites.append(s);
        auto group = std::find_if(sections.countries.begin(), sections.countries.end(),
                                  [&](const CountrySection &c) { return c.countryCode == s.countryCode; });
        if (group == sections.countries.end())
            sections.countries.append(CountrySection{s.countryCode, {s}});
        else
            group->servers.append(s);
    }
    // QString's operator< compares UTF-16 code units, so "Kenya" sorts before "br".
    std::stable_sort(sections.countries.begin(), sections.countries.end(),
                     [](const CountrySection &a, const CountrySection &b) {
                         return CountryLookup::name(a.countryCode) < CountryLookup::name(b.countryCode);
                     });
    return sections;
}

} // namespace selu
