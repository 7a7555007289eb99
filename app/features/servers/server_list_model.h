#pragma once

#include "core/models/server.h"
#include "server_list.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

namespace selu {

// The servers screen's rows: every row is a server, and its `section` tells
// the list which heading it sits under ("favourites", or "country:" followed
// by the code as sent). A new list is applied as removals, insertions and
// changes where it can be, so the view keeps its place and its current row
// when a star or the selection changes.
class ServerListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by ServersController")
    Q_DISABLE_COPY_MOVE(ServerListModel)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ServerRole = Qt::UserRole + 1,
        ServerIdRole,
        CityRole,
        CountryCodeRole,
        FavouriteRole,
        SelectedRole,
        SectionRole,
    };
    Q_ENUM(Role)

    struct Row {
        QString section;
        Server server;
        bool favourite = false;
        bool selected = false;

        [[nodiscard]] QString key() const { return section + QLatin1Char('#') + QString::number(server.id); }
        friend bool operator==(const Row &, const Row &) = default;
    };

    static inline const QString kFavouritesSection = QStringLiteral("favourites");
    [[nodiscard]] static QString countrySection(const QString &countryCode)
    {
        return QStringLiteral("country:") + countryCode;
    }
    // The rows for grouped sections, marking favourites and the selected server.
    [[nodiscard]] static QList<Row> rowsFor(const ServerSections &sections, const QSet<qint64> &favouriteIds,
                                            std::optional<qint64> selectedId);

    explicit ServerListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    [[nodiscard]] int count() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] const QList<Row> &rows() const noexcept { return m_rows; }
    void setRows(const QList<Row> &next);

Q_SIGNALS:
    void countChanged();

private:
    QList<Row> m_rows;
};

} // namespace selu
