#pragma once

#include "core/providers/container_bound.h"
#include "server_list_model.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace selu {

class StateContainer;

// The servers screen's logic: the search, the list's state and rows, starring,
// reloading, and picking a server (select it, go back to the home tab or close
// the page, and connect or switch to it).
class ServersController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(ServersController)
    // The search field's text, as typed.
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    // The text trimmed and lower-cased; what the list is filtered by.
    Q_PROPERTY(QString query READ query NOTIFY queryChanged)
    // "loading", "failed", "empty" (no server at all), "noMatch" or "list".
    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    Q_PROPERTY(selu::ServerListModel *model READ model CONSTANT)
    // True inside the home screen's tab, false on the "/servers" page.
    Q_PROPERTY(bool embedded READ embedded WRITE setEmbedded NOTIFY embeddedChanged)

public:
    explicit ServersController(QObject *parent = nullptr);

    [[nodiscard]] const QString &searchText() const noexcept { return m_searchText; }
    void setSearchText(const QString &text);
    [[nodiscard]] const QString &query() const noexcept { return m_query; }
    [[nodiscard]] const QString &status() const noexcept { return m_status; }
    [[nodiscard]] ServerListModel *model() noexcept { return &m_model; }
    [[nodiscard]] bool embedded() const noexcept { return m_embedded; }
    void setEmbedded(bool embedded);

    // Picks the server of a row.
    Q_INVOKABLE void pick(int row);
    Q_INVOKABLE void toggleFavourite(qint64 serverId);
    // The error and empty states' "Retry": the catalogue again.
    Q_INVOKABLE void retry();
    // Pull to refresh: the catalogue and the favourites again.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void searchTextChanged();
    void queryChanged();
    void statusChanged();
    void embeddedChanged();

private:
    void attached(StateContainer &container) override;

    void rebuild();
    void setStatus(const QString &status);

    ServerListModel m_model;
    QString m_searchText;
    QString m_query;
    QString m_status = QStringLiteral("loading");
    bool m_embedded = false;
};

} // namespace selu
