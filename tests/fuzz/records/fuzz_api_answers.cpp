// The backend's answers as the account, server and favourite services read
// them, over real HTTP on loopback: any status and any body. The first byte
// picks the status, the second the operation; the rest is the body. What must
// hold: an operation ends in its result or in one of the failures it names
// (HttpError, JsonTypeError, AuthException), never anything else; the account
// operations word every backend or network failure as an AuthException with a
// text to show; an answer outside 2xx is never taken as success.
#include "../fuzz_check.h"
#include "../../fixtures/await.h"
#include "../../fixtures/fixture_server.h"

#include "core/models/auth_exception.h"
#include "core/models/json_read.h"
#include "core/platform/secure_store.h"
#include "core/services/api_client.h"
#include "core/services/auth_service.h"
#include "core/services/favourite_service.h"
#include "core/services/http_error.h"
#include "core/services/vpn_service.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

using namespace selu;

namespace {

constexpr std::array kStatuses{200, 201, 400, 401, 403, 404, 409, 422, 429, 500, 503};

struct World {
    MemorySecureStore store;
    test::FixtureServer server;
    std::unique_ptr<ApiClient> api;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<VPNService> vpn;
    std::unique_ptr<FavouriteService> favourites;
    test::FixtureResponse answer;
};

World *world()
{
    static World *w = [] {
        auto *made = new World;
        FUZZ_CHECK(made->server.start());
        made->server.setFallback([made](const test::RecordedRequest &) { return made->answer; });
        made->api = std::make_unique<ApiClient>(made->store, made->server.baseUrl(), std::chrono::seconds(5));
        made->auth = std::make_unique<AuthService>(*made->api);
        made->vpn = std::make_unique<VPNService>(*made->api);
        made->favourites = std::make_unique<FavouriteService>(*made->api);
        return made;
    }();
    return w;
}

// An account operation: its failures reach the screen as AuthException texts.
struct Operation {
    std::function<QCoro::Task<void>(World &)> run;
    bool account = false;
};

template<typename T>
QCoro::Task<void> drop(QCoro::Task<T> task)
{
    (void)co_await std::move(task);
}

const std::array kOperations{
    Operation{[](World &w) { return drop(w.auth->activateToken(QStringLiteral("SELU-FUZZ-TEST-0001"))); }, true},
    Operation{[](World &w) { return drop(w.auth->login(QStringLiteral("a@b.test"), QStringLiteral("secret1"))); }, true},
    Operation{[](World &w) { return drop(w.auth->registerAccount(QStringLiteral("a@b.test"), QStringLiteral("secret1"))); },
              true},
    Operation{[](World &w) { return drop(w.auth->verifyOtp(QStringLiteral("123456"), QStringLiteral("a@b.test"), {})); },
              true},
    Operation{[](World &w) { return w.auth->resendOtp(QStringLiteral("a@b.test"), {}); }, true},
    Operation{[](World &w) { return drop(w.auth->recoverAccount(QStringLiteral("a@b.test"), {})); }, true},
    Operation{[](World &w) {
                  return drop(w.auth->verifyRecoveryOtp(QStringLiteral("123456"), QStringLiteral("a@b.test"), {}));
              },
              true},
    Operation{[](World &w) { return drop(w.auth->getDevicesByToken(QStringLiteral("SELU-FUZZ-TEST-0001"))); }, true},
    Operation{[](World &w) { return w.auth->removeDeviceByToken(QStringLiteral("SELU-FUZZ-TEST-0001"), 7); }, true},
    Operation{[](World &w) { return drop(w.auth->getCurrentUser()); }},
    Operation{[](World &w) { return drop(w.vpn->getServers()); }},
    Operation{[](World &w) { return drop(w.vpn->getFreeServers()); }},
    Operation{[](World &w) { return drop(w.vpn->getRecommendedServer()); }},
    Operation{[](World &w) { return drop(w.vpn->getFreeServer()); }},
    Operation{[](World &w) { return drop(w.vpn->getPeers()); }},
    Operation{[](World &w) { return drop(w.vpn->createPeer(QStringLiteral("Desk"), QStringLiteral("linux"), 5)); }},
    Operation{[](World &w) { return drop(w.vpn->getWireGuardConfig(3)); }},
    Operation{[](World &w) { return w.vpn->deletePeer(3); }},
    Operation{[](World &w) {
        return drop(w.vpn->connectFree(QStringLiteral("device"), QStringLiteral("Desk"), QStringLiteral("linux"), 5));
    }},
    Operation{[](World &w) { return w.vpn->freeDisconnect(QStringLiteral("session")); }},
    Operation{[](World &w) { return drop(w.favourites->list(QStringLiteral("device"))); }},
    Operation{[](World &w) { return w.favourites->merge(QStringLiteral("device")); }},
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false"));
    (void)world();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2 || size > 64 * 1024)
        return 0;
    World &w = *world();
    const int status = kStatuses[data[0] % kStatuses.size()];
    const Operation &op = kOperations[data[1] % kOperations.size()];
    w.answer = test::FixtureResponse::json(status, QByteArray(reinterpret_cast<const char *>(data) + 2,
                                                              qsizetype(size - 2)));
    w.server.clearRequests();
    (void)test::await(w.store.remove(QString::fromLatin1(ApiClient::kTokenKey)));

    bool succeeded = false;
    try {
        test::await(op.run(w));
        succeeded = true;
    } catch (const AuthException &e) {
        FUZZ_CHECK(op.account);
        FUZZ_CHECK(e.what()[0] != '\0');
    } catch (const JsonTypeError &) {
    } catch (const HttpError &) {
        FUZZ_CHECK(!op.account);
    }
    if (succeeded)
        FUZZ_CHECK(status >= 200 && status <= 299);
    // The fixture answered the request; no operation may run without asking.
    FUZZ_CHECK(!w.server.requests().isEmpty());
    return 0;
}
