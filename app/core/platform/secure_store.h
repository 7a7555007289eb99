#pragma once

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace selu {

class StateContainer;

// The credential store could not be read or written.
class SecureStoreError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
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

// The system's credential store (Keychain on macOS, Secret Service on Linux),
// entries under the service name "SeluVPN". No plain-text fallback.
class KeychainSecureStore final : public SecureStore {
    Q_OBJECT
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("SeluVPN"), QObject *parent = nullptr);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString m_service;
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
