/*
 * Picks the platform's credential store and, away from macOS, puts a deferring wrapper before it.
 * Each wrapper request first awaits store(), which waits out a hold, loads the module on first
 * need and then lends the real store; the request is passed on to that. The in-memory store at the
 * end answers from a hash and can be switched to fail.
 */
#include "secure_store.h"

#ifdef Q_OS_MACOS
#include "secrets/keychain_secure_store.h"
#endif

#include <QCoroSignal>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace selu {

SecureStoreError::~SecureStoreError() = default;

std::unique_ptr<SecureStore> SecureStore::create(StateContainer &)
{
#ifdef Q_OS_MACOS
    return std::make_unique<KeychainSecureStore>();
#else
    return std::make_unique<DeferredSecureStore>([](QString *error) {
        return DeferredSecureStore::loadSystemStore(QStringLiteral("SeluVPN"), error);
    });
#endif
}

// --- DeferredSecureStore ----------------------------------------------------

DeferredSecureStore::DeferredSecureStore(Loader load, QObject *parent)
    : SecureStore(parent)
    , m_load(std::move(load))
{
}

DeferredSecureStore::~DeferredSecureStore() = default;

void DeferredSecureStore::hold()
{
    m_held = true;
}

void DeferredSecureStore::release()
{
    if (!m_held)
        return;
    // Cleared before the signal, so a request made by a slot on released() goes straight through
    // rather than waiting for a signal already sent.
    m_held = false;
    Q_EMIT released();
}

QCoro::Task<SecureStore *> DeferredSecureStore::store(const char *what)
{
    if (m_held)
        co_await qCoro(this, &DeferredSecureStore::released);
    // A load is tried once: a non-empty m_loadError records the failure, and later requests fail
    // with the same text without trying again.
    if (!m_store && m_loadError.isEmpty()) {
        m_store = m_load(&m_loadError);
        // A loader may return null without a reason; the text set here keeps that failure from
        // looking like a load not yet tried.
        if (!m_store && m_loadError.isEmpty())
            m_loadError = QStringLiteral("the credential store is not available");
    }
    if (!m_store)
        throw SecureStoreError(std::string("SecureStore: ") + what + " failed: " + m_loadError.toStdString());
    co_return m_store.get();
}

QCoro::Task<std::optional<QString>> DeferredSecureStore::read(QString key)
{
    SecureStore *system = co_await store("read");
    co_return co_await system->read(std::move(key));
}

QCoro::Task<void> DeferredSecureStore::write(QString key, QString value)
{
    SecureStore *system = co_await store("write");
    co_await system->write(std::move(key), std::move(value));
}

QCoro::Task<void> DeferredSecureStore::remove(QString key)
{
    SecureStore *system = co_await store("delete");
    co_await system->remove(std::move(key));
}

namespace {
// Marks this library, to find the folder it was loaded from.
void anchor() {}
} // namespace

std::unique_ptr<SecureStore> DeferredSecureStore::loadSystemStore(const QString &service, QString *error)
{
    // The module sits beside this library, in the build tree and installed alike.
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void *>(&anchor), &self) == 0 || !self.dli_fname) {
        *error = QStringLiteral("the folder of the app's libraries is unknown");
        return nullptr;
    }
    QLibrary module(QFileInfo(QString::fromLocal8Bit(self.dli_fname)).absolutePath()
                    + QStringLiteral("/libSeluSecrets.so"));
    // The returned store runs code from the module, so the module must stay mapped.
    module.setLoadHints(QLibrary::PreventUnloadHint);
    if (!module.load()) {
        *error = QStringLiteral("the credential store's module did not load: ") + module.errorString();
        return nullptr;
    }
    using Create = SecureStore *(*)(const QString &);
    // Looked up by name at run time, so the compiler cannot check the signature; it must match the
    // module's exported function.
    const auto create = reinterpret_cast<Create>(module.resolve("seluCreateSystemSecureStore"));
    if (!create) {
        *error = QStringLiteral("the credential store's module has no entry: ") + module.errorString();
        return nullptr;
    }
    // The caller owns the result. A null from the entry leaves `error` untouched here, and store()
    // then fills in its own text.
    return std::unique_ptr<SecureStore>(create(service));
}

// --- MemorySecureStore ------------------------------------------------------

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    if (m_failing)
        throw SecureStoreError("SecureStore: read failed: store is locked");
    // The iterator tells a stored empty string from a missing key, which reads as nothing.
    auto it = m_values.constFind(key);
    co_return it == m_values.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> MemorySecureStore::write(QString key, QString value)
{
    if (m_failing)
        throw SecureStoreError("SecureStore: write failed: store is locked");
    m_values.insert(key, value);
    co_return;
}

QCoro::Task<void> MemorySecureStore::remove(QString key)
{
    if (m_failing)
        throw SecureStoreError("SecureStore: delete failed: store is locked");
    m_values.remove(key);
    co_return;
}

} // namespace selu
