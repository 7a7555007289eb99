// The preferences file as the app finds it at start, whatever an earlier run,
// a crash or another program left in it: the store and every reader of it
// (settings, onboarding, cached plan, server catalogue, kept free session).
// The first byte picks what the rest is: the whole file, or the text kept
// under each cache's key in an otherwise sound file.
#include "../fuzz_check.h"
#include "../../fixtures/await.h"

#include "core/platform/preference_store.h"
#include "core/providers/settings_notifier.h"
#include "core/services/free_session_cache_service.h"
#include "core/services/onboarding_cache_service.h"
#include "core/services/plan_cache_service.h"
#include "core/services/server_cache_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace selu;

namespace {

QTemporaryDir *workDir()
{
    static auto *dir = new QTemporaryDir;
    return dir;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void checkReaders(PreferenceStore &store)
{
    // Reading must never throw: a damaged entry counts as none.
    const SettingsNotifier settings(store);
    const auto &s = settings.settings();
    FUZZ_CHECK(AppSettings::themeModeFromName(s.themeModeName()) == s.themeMode);
    OnboardingCacheService onboarding(store);
    (void)test::await(onboarding.hasSeenOnboarding());
    (void)PlanCacheService(store).read();

    ServerCacheService servers(store);
    if (const auto list = test::await(servers.read())) {
        // What the cache reads, written back, reads the same.
        test::await(servers.write(*list));
        const auto again = test::await(servers.read());
        FUZZ_CHECK(again && *again == *list);
    }

    FreeSessionCacheService sessions(store);
    const bool hadSession = store.contains(QString::fromLatin1(FreeSessionCacheService::kKey));
    if (!test::await(sessions.read()) && hadSession) {
        // A kept session that cannot be read is dropped, not read again at every start.
        FUZZ_CHECK(!store.contains(QString::fromLatin1(FreeSessionCacheService::kKey)));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false\n*.debug=false"));
    FUZZ_CHECK(workDir()->isValid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    const bool wholeFile = (data[0] & 1) == 0;
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    QByteArray file = rest;
    if (!wholeFile) {
        const QString text = QString::fromUtf8(rest);
        QJsonObject o;
        for (const char *key : {ServerCacheService::kKey, FreeSessionCacheService::kKey, PlanCacheService::kPlanKey,
                                PlanCacheService::kExpiryKey, SettingsNotifier::kDnsServersKey,
                                SettingsNotifier::kThemeModeKey})
            o.insert(QString::fromLatin1(key), text);
        file = QJsonDocument(o).toJson(QJsonDocument::Compact);
    }

    const QDir dir(workDir()->path());
    for (const QString &name : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    {
        QFile f(path);
        FUZZ_CHECK(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }

    auto store = std::make_unique<PreferenceStore>(path);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // A damaged file is moved aside whole, never overwritten or lost.
        FUZZ_CHECK(!store->setAsidePath().isEmpty());
        FUZZ_CHECK(!QFile::exists(path));
        FUZZ_CHECK(readAll(store->setAsidePath()) == file);
        FUZZ_CHECK(store->keys().isEmpty());
    } else {
        FUZZ_CHECK(store->setAsidePath().isEmpty());
    }
    checkReaders(*store);
    return 0;
}
