#include "connection_details_controller.h"

#include "core/config/app_config.h"
#include "core/platform/url_launcher.h"
#include "core/providers/connection_notifier.h"
#include "core/providers/server_catalogue.h"
#include "core/providers/state_container.h"
#include "home_format.h"

#include <QLoggingCategory>
#include <QUrl>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDetails, "selu.details")

namespace selu {

QList<Server> quickConnectServers(const QList<Server> &servers)
{
    QList<Server> chosen;
    for (const QString &code : kQuickConnectCountries) {
        const Server *best = nullptr;
        for (const Server &s : servers) {
            // Strictly lower, so the first of equally loaded servers stays.
            if (s.countryCode.toUpper() == code && (!best || s.loadPercent() < best->loadPercent()))
                best = &s;
        }
        if (best)
            chosen.append(*best);
    }
    return chosen;
}

int litSignalBars(double loadPercent)
{
    return static_cast<int>(std::round(std::clamp(4.0 - loadPercent / 25.0, 1.0, 4.0)));
}

ConnectionDetailsController::ConnectionDetailsController(QObject *parent)
    : ContainerBound(parent)
{
}

void ConnectionDetailsController::attached(StateContainer &container)
{
    auto &catalogue = container.get<ServerCatalogue>();
    connect(&catalogue, &ServerCatalogue::serversChanged, this, &ConnectionDetailsController::rebuild);
    connect(&catalogue, &ServerCatalogue::selectedServerChanged, this, &ConnectionDetailsController::rebuild);
    rebuild();
}

void ConnectionDetailsController::rebuild()
{
    auto &catalogue = container()->get<ServerCatalogue>();
    auto &cell = catalogue.servers();
    const bool usable = cell.hasValue() && !(cell.hasError() && !cell.isLoading());
    m_servers = usable ? quickConnectServers(*cell.value()) : QList<Server>{};
    const auto &selected = catalogue.selectedServer().get();
    QVariantList chips;
    for (const Server &s : std::as_const(m_servers)) {
        const ServerQuality quality = ServerQuality::fromLoad(s.loadPercent());
        chips.append(QVariantMap{
            {QStringLiteral("server"), QVariant::fromValue(s)},
            {QStringLiteral("countryCode"), s.countryCode.toUpper()},
            {QStringLiteral("countryName"), CountryLookup::name(s.countryCode)},
            {QStringLiteral("flag"), HomeFormat::flag(s.countryCode)},
            {QStringLiteral("city"), s.city},
            {QStringLiteral("litBars"), litSignalBars(s.loadPercent())},
            {QStringLiteral("qualityLabel"), quality.label},
            {QStringLiteral("qualityColor"), quality.color},
            {QStringLiteral("selected"), selected && selected->id == s.id},
        });
    }
    if (chips == m_chips)
        return;
    m_chips = chips;
    Q_EMIT quickConnectChanged();
}

void ConnectionDetailsController::pressChip(int index)
{
    if (!container() || index < 0 || index >= m_servers.size())
        return;
    const Server server = m_servers.at(index);
    container()->get<ServerCatalogue>().selectedServer().set(server);
    auto &connection = container()->get<ConnectionNotifier>();
    const auto &live = connection.connectedServer();
    // Connected elsewhere: a switch, as picking from the server list does, not a disconnect.
    if (connection.connectionState() == VpnConnectionState::connected && live && live->id != server.id)
        (void)connection.switchToAsync(server); // detached; never fails
    else
        (void)connection.toggleAsync(server); // detached; never fails
}

bool ConnectionDetailsController::openUpgradePage()
{
    if (!container())
        return false;
    return container()->get<UrlLauncher>().openExternal(QUrl(AppConfig::webBaseUrl()));
}

} // namespace selu
