// The app's records read from the backend's answers and from its own caches:
// servers, peers, accounts, entitlements, token devices and the kept free
// session. Any JSON either reads into a record or fails with JsonTypeError,
// never anything else; a server read back from what it writes is the same.
#include "../fuzz_check.h"

#include "core/models/account.h"
#include "core/models/cached_free_session.h"
#include "core/models/json_read.h"
#include "core/models/server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using namespace selu;

namespace {

// Runs `read`; a JsonTypeError is a refusal (it must name what was wrong), any
// other exception escapes and libFuzzer reports it.
template<typename Read>
void readOrRefuse(Read read)
{
    try {
        read();
    } catch (const JsonTypeError &e) {
        FUZZ_CHECK(e.what() != nullptr && e.what()[0] != '\0');
    }
}

void readObject(const QJsonObject &o)
{
    readOrRefuse([&] {
        const Server server = Server::fromJson(o);
        // The server cache stores what toJson writes; reading it back must give
        // the same server, or a restart would show another catalogue.
        FUZZ_CHECK(Server::fromJson(server.toJson()) == server);
        (void)server.loadPercent();
        (void)server.isAvailable();
    });
    readOrRefuse([&] { (void)PeerServer::fromJson(o); });
    readOrRefuse([&] { (void)Peer::fromJson(o); });
    readOrRefuse([&] { (void)User::fromJson(o); });
    readOrRefuse([&] { (void)Entitlement::fromJson(o); });
    readOrRefuse([&] { (void)TokenDevice::fromJson(o); });
    readOrRefuse([&] {
        const CachedFreeSession session = CachedFreeSession::fromJson(o);
        (void)session.isExpired(QDateTime::currentDateTimeUtc());
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        readObject(o);
        // Answers wrap their record in "data", lists too.
        for (const auto &key : {QStringLiteral("data"), QStringLiteral("server"), QStringLiteral("user")}) {
            const QJsonValue inner = o.value(key);
            if (inner.isObject())
                readObject(inner.toObject());
        }
    }
    const QJsonArray list = doc.isArray() ? doc.array() : doc.object().value(QStringLiteral("data")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i)
        readOrRefuse([&] { readObject(json::objectAt(list, i, QStringLiteral("servers"))); });
    return 0;
}
