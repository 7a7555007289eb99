#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace selu {

class StateContainer;

// The credential store could not be read or written.
class SecureStoreError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // Defined in the App library, so that the credential store's module
    // throws the very type the app catches.
    ~SecureStoreError() override;
};

// Secrets kept outside the app's files. A key that was never written reads as
// nothing; removing a missing key succeeds. Failures raise SecureStoreError
// whose text never contains the secret.
class SecureStore : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static std::unique_ptr<SecureStore> create(StateContainer &);

    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// The app's store on Linux: loads the system store's module (the keychain
// library with the Secret Service client and GLib's object and I/O libraries
// under it) the first time a secret is asked for, not at start. After
// `hold()`, requests wait for `release()`: the app holds them until its
// window's first frame is out. A module that does not load fails every
// request as the store would ("SecureStore: read failed: ...").
class DeferredSecureStore final : public SecureStore {
    Q_OBJECT
public:
    // Makes the store, or says why not in `error`.
    using Loader = std::function<std::unique_ptr<SecureStore>(QString *error)>;

    explicit DeferredSecureStore(Loader load, QObject *parent = nullptr);
    ~DeferredSecureStore() override;

    void hold();
    void release();
    [[nodiscard]] bool isLoaded() const { return m_store != nullptr; }

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    // The system store under `service`, from libSeluSecrets.so beside the App library.
    static std::unique_ptr<SecureStore> loadSystemStore(const QString &service, QString *error);

Q_SIGNALS:
    void released();

private:
    QCoro::Task<SecureStore *> store(const char *what);

    Loader m_load;
    std::unique_ptr<SecureStore> m_store;
    QString m_loadError;
    bool m_held = false;
};

// In-memory store for tests; can be told to fail like a locked keychain.
class MemorySecureStore final : public SecureStore {
    Q_OBJECT
public:
    using SecureStore::SecureStore;
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

    void setFailing(bool failing) { m_failing = failing; }
    [[nodiscard]] bool contains(const QString &key) const { return m_values.contains(key); }

private:
    QHash<QString, QString> m_values;
    bool m_failing = false;
};

} // namespace selu
