/*
 * Builds the whole environment a shell test runs in and keeps handles for steering it. The
 * constructor starts the local HTTP fixture first, because the API and address services are given
 * its URL and port, then registers the parts with the container and scripts default replies. Tests
 * add replies through the script helpers, fetch services with get(), and steer the fakes through
 * plain pointers to objects that the container owns. Free functions supply the server and tunnel
 * data that the replies carry.
 */
#pragma once

// A state container of real parts for the shell's tests: the fixture server
// as the backend, a fake host on the tunnel channel, real preference files in
// a temporary folder, an in-memory credential store, a fixed device, a
// latency probe that never touches the network, and a manual clock.

#include <core/models/server.h>
#include <core/platform/clock.h>
#include <core/platform/preference_store.h>
#include <core/platform/secure_store.h>
#include <core/platform/url_launcher.h>
#include <core/providers/session_stats.h>
#include <core/providers/state_container.h>
#include <core/services/api_client.h>
#include <core/services/device_info_service.h>
#include <core/services/ip_service.h>
#include <fixtures/await.h>
#include <fixtures/fake_tunnel_host.h>
#include <fixtures/fixture_server.h>
#include <runtime/message_link.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <stdexcept>

namespace selu::test {

// With id 7 the name is srv-7 and the hostname ke7.seluvpn.net; the ke prefix stays whatever
// country is passed.
inline QJsonObject serverJson(qint64 id, const QString &city = QStringLiteral("Nairobi"),
                              const QString &country = QStringLiteral("KE"), qint64 current = 10, qint64 max = 100,
                              const QString &ip = QStringLiteral("203.0.113.5"))
{
    QJsonObject o{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), QStringLiteral("srv-%1").arg(id)},
                  {QStringLiteral("hostname"), QStringLiteral("ke%1.seluvpn.net").arg(id)},
                  {QStringLiteral("city"), city},
                  {QStringLiteral("country_code"), country},
                  {QStringLiteral("status"), QStringLiteral("active")},
                  {QStringLiteral("current_peers"), current},
                  {QStringLiteral("max_peers"), max}};
    // An empty address leaves the key out altogether, so a test can send a server whose address is
    // absent rather than blank.
    if (!ip.isEmpty())
        o.insert(QStringLiteral("public_ip"), ip);
    return o;
}

// The PrivateKey line matters beyond the tunnel: the command-line test looks for that word in a
// reply to check that the configuration does not reach the terminal.
inline QString wgConfig()
{
    return QStringLiteral("[Interface]\nPrivateKey = cHTjcpR1MVunnZEthORyjXZhPGtmtat0DBLfs7Y5tAN=\nAddress = 10.66.0.7/32\n"
                          "DNS = 10.2.0.1\n\n[Peer]\nPublicKey = cHVibGlja2V5cHVibGlja2V5cHVibGlja2V5cHVibGk=\n"
                          "AllowedIPs = 0.0.0.0/0\nEndpoint = 203.0.113.5:51820\n");
}

// Never measures anything, so no test reaches out to port 443.
class SilentProbe final : public LatencyProbe {
public:
    // Unset by default, so the probe reports no time; a test that needs a latency puts one here
    // first.
    std::optional<qint64> answer;
    QCoro::Task<std::optional<qint64>> connectTime(QString, quint16, int) override { co_return answer; }
};

// Records what would have been opened in the browser.
class RecordingLauncher final : public UrlLauncher {
public:
    QList<QUrl> opened;
    int failuresLeft = 0;

protected:
    bool launch(const QUrl &url, Mode) override
    {
        // The URL is stored before the outcome is decided, so refused attempts are listed too:
        // with failuresLeft at 2, three launches leave three entries and return false, false,
        // true.
        opened << url;
        if (failuresLeft > 0) {
            --failuresLeft;
            return false;
        }
        return true;
    }
};

class ShellHarness {
public:
    ShellHarness()
    {
        // The base URL and port read further down depend on a running server, so a failed start
        // throws instead of leaving a half-built harness.
        if (!backend.start())
            throw std::runtime_error("fixture server did not start");
        container = std::make_unique<StateContainer>(link);
        const QString prefsPath = dir.filePath(QStringLiteral("preferences.json"));
        // The path is captured by value, so the factory does not depend on this constructor's
        // locals.
        container->provide<PreferenceStore>(
            [prefsPath](StateContainer &) { return std::make_unique<PreferenceStore>(prefsPath); });
        auto store = std::make_unique<MemorySecureStore>();
        // The plain pointer is taken before the move, because the unique_ptr is null afterwards.
        // The clock, probe and launcher below follow the same order.
        secrets = store.get();
        container->provideInstance<SecureStore>(std::move(store));
        const QString base = backend.baseUrl();
        container->provide<ApiClient>([base](StateContainer &c) {
            return std::make_unique<ApiClient>(c.get<SecureStore>(), base, std::chrono::milliseconds(5000));
        });
        container->provide<DeviceInfoService>([](StateContainer &) {
            return std::make_unique<DeviceInfoService>([] {
                return PlatformDeviceInfo{QStringLiteral("guid-1"), QStringLiteral("Studio"),
                                          QStringLiteral("Debian 12"), QStringLiteral("linux")};
            });
        });
        const QString echo = QStringLiteral("127.0.0.1:%1").arg(backend.port());
        container->provide<IpService>([echo](StateContainer &) {
            return std::make_unique<IpService>(QStringList{echo, echo, echo, echo}, QStringLiteral("http"),
                                               std::chrono::milliseconds(2000));
        });
        auto manual = std::make_unique<ManualClock>();
        clock = manual.get();
        container->provideInstance<Clock>(std::move(manual));
        auto silent = std::make_unique<SilentProbe>();
        probe = silent.get();
        container->provideInstance<LatencyProbe>(std::move(silent));
        auto launcher = std::make_unique<RecordingLauncher>();
        urls = launcher.get();
        container->provideInstance<UrlLauncher>(std::move(launcher));

        // Baseline replies, so that a test scripts only what it is about: a known public address,
        // no favourites, an accepted disconnect and no recommendation.
        backend.script(QStringLiteral("GET"), QStringLiteral("/"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("ip"), QStringLiteral("198.51.100.23")}}));
        backend.script(QStringLiteral("*"), QStringLiteral("/api/favourites"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonArray{}}}));
        backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/disconnect"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("ok")}}));
        backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}}));
    }
    // The container was built on link and its services talk to backend, so it is torn down while
    // both still exist.
    ~ShellHarness() { container.reset(); }

    template<typename T>
    T &get()
    {
        return container->get<T>();
    }

    // The free tier's server and its free sessions.
    void scriptFreeServer(const QJsonObject &server)
    {
        backend.script(QStringLiteral("GET"), QStringLiteral("/api/free/server"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("server"), server}}));
    }
    // The token is fixed, so a test can search for sess-1 in output that must not carry it.
    void scriptFreeConnect(qint64 capMinutes = 90)
    {
        backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"),
                                                               QJsonObject{{QStringLiteral("config"), wgConfig()},
                                                                           {QStringLiteral("session_token"), QStringLiteral("sess-1")},
                                                                           {QStringLiteral("session_cap_minutes"), capMinutes}}}}));
    }
    // Answers the route for which the constructor scripted null data, this time with a server.
    void scriptRecommended(const QJsonObject &server)
    {
        backend.script(QStringLiteral("GET"), QStringLiteral("/api/servers/recommended"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), server}}));
    }

    QTemporaryDir dir;
    FixtureServer backend;
    runtime::MessageLink link;
    // Takes link by reference, so link has to stay declared above it: members are initialised in
    // declaration order.
    FakeTunnelHost host{link};
    // This pointer and the three below do not own their objects; they are valid only while the
    // container holds them.
    ManualClock *clock = nullptr;
    SilentProbe *probe = nullptr;
    RecordingLauncher *urls = nullptr;
    MemorySecureStore *secrets = nullptr;
    std::unique_ptr<StateContainer> container;
};

} // namespace selu::test
