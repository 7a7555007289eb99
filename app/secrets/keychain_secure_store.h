#pragma once

#include "core/platform/secure_store.h"

namespace selu {

// The system's credential store (Keychain on macOS, Secret Service on Linux),
// entries under the service name "SeluVPN". No plain-text fallback. On Linux
// it lives in the SeluSecrets module, reached through DeferredSecureStore;
// macOS has it in the App library.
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

} // namespace selu
