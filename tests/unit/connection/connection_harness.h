#pragma once

// A container wired to real parts for the connection core's tests: the
// fixture server as the backend, a fake host on the tunnel channel, real
// preference files in a temporary folder, the device reader and the account
// state as small stand-ins, and a manual clock.

#include <core/models/server.h>
#include <core/platform/clock.h>
#include <core/platform/preference_store.h>
#include <core/platform/secure_store.h>
#include <core/providers/account_view.h>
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

namespace selu::test {

// The host's tunnel-channel calls, as the fake host records them.
inline const QString kStart = QStringLiteral("startTunnel");
inline const QString kStop = QStringLiteral("stopTunnel");
inline const QString kRelease = QStringLiteral("releaseKillSwitch");
inline const QString kAsk = QStringLiteral("getKillSwitchBlocking");
inline const QString kFirewall = QStringLiteral("setFirewall");

// The account state as the connection core reads it, set by the test.
class FakeAccountView final : public AccountView {
public:
    bool signedIn = false;
    std::optional<qint64> user;
    std::optional<qint64> cap;
    bool ads = true;

    bool isSignedIn() const override { return signedIn; }
    std::optional<qint64> userId() const override { return user; }
    std::optional<qint64> sessionCapMinutes() const override { return cap; }
    bool showAds() const override { return ads; }

    void signIn(qint64 id, std::optional<qint64> capMinutes = std::nullopt)
    {
        signedIn = true;
        user = id;
        cap = capMinutes;
        Q_EMIT changed();
    }
    void signOut()
    {
        signedIn = false;
        user.reset();
        cap.reset();
        Q_EMIT changed();
    }
    void setShowAds(bool value)
    {
        ads = value;
        Q_EMIT showAdsChanged();
    }
};

inline QJsonObject serverJson(qint64 id, const QString &status = QStringLiteral("active"), qint64 current = 10,
                              qint64 max = 100)
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("name"), QStringLiteral("srv-%1").arg(id)},
            {QStringLiteral("hostname"), QStringLiteral("srv%1.example.net").arg(id)},
            {QStringLiteral("city"), QStringLiteral("City %1").arg(id)},
            {QStringLiteral("country_code"), QStringLiteral("DE")},
            {QStringLiteral("status"), status},
            {QStringLiteral("current_peers"), current},
            {QStringLiteral("max_peers"), max}};
}

inline Server server(qint64 id)
{
    return Server::fromJson(serverJson(id));
}

inline QJsonObject dataList(const QJsonArray &items)
{
    return {{QStringLiteral("data"), items}};
}

inline QString wgConfig(const QString &address = QStringLiteral("10.66.0.7/32"),
                        const QString &dns = QStringLiteral("10.2.0.1"))
{
    return QStringLiteral("[Interface]\nPrivateKey = cHJpdmF0ZWtleXByaXZhdGVrZXlwcml2YXRla2V5cHI=\nAddress = %1\nDNS = %2\n\n"
                          "[Peer]\nPublicKey = cHVibGlja2V5cHVibGlja2V5cHVibGlja2V5cHVibGk=\nAllowedIPs = 0.0.0.0/0\n"
                          "Endpoint = 203.0.113.5:51820\n")
        .arg(address, dns);
}

struct HarnessOptions {
    std::optional<QString> deviceGuid = std::nullopt;
    int apiTimeoutMs = 5000;
    // Read the app's own account state (restored from the secure store) instead of FakeAccountView.
    bool realAccount = false;
};

class Harness {
public:
    explicit Harness(HarnessOptions options = {})
    {
        if (!backend.start())
            throw std::runtime_error("fixture server did not start");
        container = std::make_unique<StateContainer>(link);
        const QString prefsPath = dir.filePath(QStringLiteral("preferences.json"));
        container->provide<PreferenceStore>(
            [prefsPath](StateContainer &) { return std::make_unique<PreferenceStore>(prefsPath); });
        container->provide<SecureStore>([](StateContainer &) { return std::make_unique<MemorySecureStore>(); });
        const QString base = backend.baseUrl();
        const int timeout = options.apiTimeoutMs;
        container->provide<ApiClient>([base, timeout](StateContainer &c) {
            return std::make_unique<ApiClient>(c.get<SecureStore>(), base, std::chrono::milliseconds(timeout));
        });
        const auto guid = options.deviceGuid;
        container->provide<DeviceInfoService>([guid](StateContainer &) {
            return std::make_unique<DeviceInfoService>([guid] {
                return PlatformDeviceInfo{guid, QStringLiteral("Studio Mac"), QStringLiteral("macOS 14.2"),
                                          QStringLiteral("macos")};
            });
        });
        // The four echo services are the fixture's root paths.
        const QString echo = QStringLiteral("127.0.0.1:%1").arg(backend.port());
        container->provide<IpService>([echo](StateContainer &) {
            return std::make_unique<IpService>(QStringList{echo, echo, echo, echo}, QStringLiteral("http"),
                                               std::chrono::milliseconds(2000));
        });
        auto manual = std::make_unique<ManualClock>();
        clock = manual.get();
        container->provideInstance<Clock>(std::move(manual));
        if (!options.realAccount) {
            auto fakeAccount = std::make_unique<FakeAccountView>();
            account = fakeAccount.get();
            container->provideInstance<AccountView>(std::move(fakeAccount));
        }

        backend.script(QStringLiteral("GET"), QStringLiteral("/"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("ip"), QStringLiteral("198.51.100.23")}}));
        backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/disconnect"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("ok")}}));
    }
    ~Harness() { container.reset(); }

    template<typename T>
    T &get()
    {
        return container->get<T>();
    }
    PreferenceStore &prefs() { return container->get<PreferenceStore>(); }

    // The backend grants free sessions with this configuration and token.
    void scriptFreeConnect(const QString &config = wgConfig(), const QString &token = QStringLiteral("sess-1"),
                           qint64 cap = 60, int delayMs = 0)
    {
        backend.script(QStringLiteral("POST"), QStringLiteral("/api/free/connect"),
                       FixtureResponse::json(200,
                                             QJsonObject{{QStringLiteral("data"),
                                                          QJsonObject{{QStringLiteral("config"), config},
                                                                      {QStringLiteral("session_token"), token},
                                                                      {QStringLiteral("session_cap_minutes"), cap}}}},
                                             delayMs));
    }

    QTemporaryDir dir;
    FixtureServer backend;
    runtime::MessageLink link;
    FakeTunnelHost host{link};
    ManualClock *clock = nullptr;
    FakeAccountView *account = nullptr; // null with the real account state
    std::unique_ptr<StateContainer> container;
};

} // namespace selu::test
