#include "server_list_model.h"

#include <QSet>

namespace selu {

ServerListModel::ServerListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

QList<ServerListModel::Row> ServerListModel::rowsFor(const ServerSections &sections, const QSet<qint64> &favouriteIds,
                                                     std::optional<qint64> selectedId)
{
    QList<Row> rows;
    const auto add = [&](const QString &section, const Server &s) {
        rows.append(Row{section, s, favouriteIds.contains(s.id), selectedId && *selectedId == s.id});
    };
    for (const Server &s : sections.favourites)
        add(kFavouritesSection, s);
    for (const CountrySection &country : sections.countries) {
        for (const Server &s : country.servers)
            add(countrySection(country.countryCode), s);
    }
    return rows;
}

int ServerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ServerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case ServerRole:
        return QVariant::fromValue(row.server);
    case ServerIdRole:
        return row.server.id;
    case CityRole:
        return row.server.city;
    case CountryCodeRole:
        return row.server.countryCode;
    case FavouriteRole:
        return row.favourite;
    case SelectedRole:
        return row.selected;
    case SectionRole:
        return row.section;
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    return {
        {ServerRole, "server"},     {ServerIdRole, "serverId"}, {CityRole, "city"},       {CountryCodeRole, "countryCode"},
        {FavouriteRole, "favourite"}, {SelectedRole, "selected"}, {SectionRole, "section"},
    };
}

void ServerListModel::setRows(const QList<Row> &next)
{
    const int before = count();
    QSet<QString> nextKeys;
    bool repeated = false;
    for (const Row &r : next) {
        const QString key = r.key();
        repeated = repeated || nextKeys.contains(key);
        nextKeys.insert(key);
    }
    if (repeated) {
        // A catalogue that lists a server twice: rows cannot be matched by key.
        beginResetModel();
        m_rows = next;
        endResetModel();
        if (count() != before)
            Q_EMIT countChanged();
        return;
    }

    // Rows that are gone, from the back so the indexes stay valid.
    for (int i = count() - 1; i >= 0; --i) {
        if (!nextKeys.contains(m_rows.at(i).key())) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }

    // What is left must keep its order in the new list; otherwise (a reordered
    // catalogue) start afresh.
    bool subsequence = true;
    int k = 0;
    for (const Row &r : std::as_const(m_rows)) {
        while (k < next.size() && next.at(k).key() != r.key())
            ++k;
        if (k == next.size()) {
            subsequence = false;
            break;
        }
        ++k;
    }
    if (!subsequence) {
        beginResetModel();
        m_rows = next;
        endResetModel();
    } else {
        for (int i = 0; i < next.size(); ++i) {
            if (i < m_rows.size() && m_rows.at(i).key() == next.at(i).key()) {
                if (!(m_rows.at(i) == next.at(i))) {
                    m_rows[i] = next.at(i);
                    Q_EMIT dataChanged(index(i), index(i));
                }
            } else {
                beginInsertRows({}, i, i);
                m_rows.insert(i, next.at(i));
                endInsertRows();
            }
        }
    }
    if (count() != before)
        Q_EMIT countChanged();
}

} // namespace selu
