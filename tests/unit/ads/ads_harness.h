#pragma once

// The free tier's ads on a container of real parts (see shell_harness.h)
// with a scriptable ads provider in place of the ad server, or the real
// house-ads provider against the fixture server.

#include "../shell/shell_harness.h"

#include <core/platform/ad_surface.h>
#include <core/platform/ads_provider.h>
#include <core/providers/account_state.h>
#include <core/providers/auth_state_notifier.h>
#include <core/providers/connection_notifier.h>
#include <core/providers/session_limit_controller.h>

#include <QTest>

#include <QCoroSignal>
#include <QJsonDocument>

#include <memory>
#include <vector>

namespace selu::test {

// An ad that records how it was used.
class FakeAd final : public LoadedAd {
public:
    int shows = 0;
    bool disposed = false;
    bool throwOnShow = false;
    void show() override
    {
        if (throwOnShow)
            throw AdsError("cannot show");
        ++shows;
    }
    void dispose() override { disposed = true; }
    void close() { Q_EMIT dismissed(); }
    void fail() { Q_EMIT failedToShow(QStringLiteral("gone")); }
};

// Stands in for the ad network; counts every call so a test can tell that
// nothing reached it.
class FakeAdsProvider final : public AdsProvider {
    Q_OBJECT
public:
    enum class Update { ok, fail, hang };
    Update update = Update::ok;
    bool consentGiven = true;
    std::optional<bool> answer;
    // What the user answers when asked again.
    bool nextAnswer = false;
    int askedAgain = 0;
    std::optional<QString> formError;
    bool initFails = false;
    // Loads stay pending until released (release()) when set.
    bool holdLoads = false;
    QString loadError; // non-empty: loads fail with it
    int calls = 0;
    int loads = 0;
    std::vector<std::shared_ptr<FakeAd>> made;

    QCoro::Task<void> requestConsentInfoUpdate() override
    {
        ++calls;
        if (update == Update::fail)
            throw AdsError("consent server down");
        if (update == Update::hang)
            co_await qCoro(this, &FakeAdsProvider::never);
    }
    QCoro::Task<std::optional<QString>> loadAndShowConsentFormIfRequired() override
    {
        ++calls;
        co_return formError;
    }
    QCoro::Task<std::optional<QString>> askConsentAgain() override
    {
        ++calls;
        ++askedAgain;
        if (formError)
            co_return formError;
        consentGiven = nextAnswer;
        answer = nextAnswer;
        co_return std::nullopt;
    }
    std::optional<bool> consentAnswer() const override { return answer; }
    bool canRequestAds() const override { return consentGiven; }
    QCoro::Task<void> initialize() override
    {
        ++calls;
        if (initFails)
            throw AdsError("init failed");
        co_return;
    }
    QCoro::Task<AdLoadResult> load(AdFormat, QString) override
    {
        ++calls;
        ++loads;
        if (holdLoads)
            co_await qCoro(this, &FakeAdsProvider::released);
        if (!loadError.isEmpty())
            co_return AdLoadResult{nullptr, loadError};
        auto ad = std::make_shared<FakeAd>();
        made.push_back(ad);
        co_return AdLoadResult{ad, QString()};
    }
    void release() { Q_EMIT released(); }
    [[nodiscard]] int shows() const
    {
        int n = 0;
        for (const auto &ad : made)
            n += ad->shows;
        return n;
    }
    // The ad on screen, if any.
    std::shared_ptr<FakeAd> onScreen() const
    {
        for (const auto &ad : made)
            if (ad->shows > 0 && !ad->disposed)
                return ad;
        return nullptr;
    }

Q_SIGNALS:
    void never();
    void released();
};

// A ShellHarness whose ads come from a FakeAdsProvider and whose window is on screen.
class AdsHarness : public ShellHarness {
public:
    explicit AdsHarness(bool fakeProvider = true)
    {
        backend.script(QStringLiteral("GET"), QStringLiteral("/api/ad-config"),
                       FixtureResponse::json(200, QJsonObject{{QStringLiteral("data"), QJsonValue::Null}}));
        if (fakeProvider) {
            auto fake = std::make_unique<FakeAdsProvider>();
            provider = fake.get();
            container->provideInstance<AdsProvider>(std::move(fake));
        }
    }

    AdSurface &surface() { return get<AdSurface>(); }
    // Stores an ad configuration as an earlier run would have.
    void storeConfig(const QJsonObject &config)
    {
        get<PreferenceStore>().setString(QStringLiteral("ad_config_cache_v1"),
                                         QString::fromUtf8(QJsonDocument(config).toJson(QJsonDocument::Compact)));
    }
    // The account restores as a signed-in user on `plan`.
    void signedInAs(const char *plan)
    {
        await(secrets->write(QStringLiteral("api_token"), QStringLiteral("bearer-1")));
        backend.script(QStringLiteral("GET"), QStringLiteral("/api/user"),
                       FixtureResponse::json(200, QByteArray(R"({"data":{"id":5,"name":"Ann","email":"a@b.c","plan":")")
                                                      + plan + R"(","max_devices":3,"is_plan_expired":false,"status":"active"}})"));
    }
    // A free session on server 7, up and running (`capMinutes` is what the
    // backend's answer says; the live cap comes from the account).
    void connectFree(qint64 capMinutes = 90)
    {
        scriptFreeConnect(capMinutes);
        (void)get<SessionLimitController>(); // the app has it watching from the start
        await(get<ConnectionNotifier>().connectAsync(Server::fromJson(serverJson(7))));
    }
    // The live session's cap runs out.
    void capRunsOut()
    {
        const auto left = get<SessionLimitController>().sessionRemaining();
        QVERIFY(left);
        clock->advance(left->count());
    }
    // A free session that the cap has just ended: the user's choice is awaited.
    void capEndedSession()
    {
        connectFree();
        capRunsOut();
        QTRY_VERIFY(get<SessionLimitController>().awaitingContinue());
    }
    // Waits until the account state has its first value.
    void accountKnown() { await(get<AuthStateNotifier>().firstValue()); }

    FakeAdsProvider *provider = nullptr;
};

} // namespace selu::test
