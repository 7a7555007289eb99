#pragma once

#include "core/providers/container_bound.h"
#include "core/models/server.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace selu {

class StateContainer;

// The VPN home page's logic: picking the first server once per page, the
// connection button's connect handling, the server card's server and star,
// and the header's web links.
class HomePageController : public selu::ContainerBound {
    Q_OBJECT
    QML_ELEMENT
    Q_DISABLE_COPY_MOVE(HomePageController)
    Q_PROPERTY(bool serverInitialised READ serverInitialised NOTIFY serverInitialisedChanged)
    // The selected server, else the recommended one; `valid` false for none.
    Q_PROPERTY(selu::Server displayServer READ displayServerOrEmpty NOTIFY displayServerChanged)
    Q_PROPERTY(bool isFavourite READ isFavourite NOTIFY favouriteChanged)
public:
    explicit HomePageController(QObject *parent = nullptr);

    [[nodiscard]] bool serverInitialised() const noexcept { return m_serverInitialised; }
    [[nodiscard]] std::optional<Server> displayServer() const;
    [[nodiscard]] Server displayServerOrEmpty() const { return displayServer().value_or(Server{}); }
    [[nodiscard]] bool isFavourite() const;

    // Runs the server initialisation, once per page.
    Q_INVOKABLE void initialise();
    // A tap on the connection button.
    Q_INVOKABLE void pressConnect();
    Q_INVOKABLE void toggleFavourite();
    // The crown: the dashboard for premium users, the buy page otherwise.
    Q_INVOKABLE void openPlanPage(bool premium);

    QCoro::Task<void> initialiseServer();
    QCoro::Task<void> connectHandling();

Q_SIGNALS:
    void serverInitialisedChanged();
    void displayServerChanged();
    void favouriteChanged();

private:
    void attached(StateContainer &container) override;

    bool m_initialiseStarted = false;
    bool m_serverInitialised = false;
    bool m_connectRunning = false;
};

} // namespace selu
