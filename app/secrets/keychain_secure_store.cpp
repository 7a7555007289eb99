#include "keychain_secure_store.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace selu {

KeychainSecureStore::KeychainSecureStore(QString service, QObject *parent)
    : SecureStore(parent)
    , m_service(std::move(service))
{
}

namespace {
// The job finishes inside its own signal; it must outlive that emission.
struct DeleteLater {
    void operator()(QObject *o) const { o->deleteLater(); }
};
template<typename J>
using JobPtr = std::unique_ptr<J, DeleteLater>;

// Runs a keychain job to its end; the job is ours to delete.
QCoro::Task<void> runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

SecureStoreError failure(const char *what, const QKeychain::Job &job)
{
    return SecureStoreError(std::string("SecureStore: ") + what + " failed: " + job.errorString().toStdString());
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw failure("read", *job);
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw failure("write", *job);
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw failure("delete", *job);
}

} // namespace selu

#ifndef Q_OS_MACOS
// The module's one entry, looked up by name once the app first needs a secret.
extern "C" Q_DECL_EXPORT selu::SecureStore *seluCreateSystemSecureStore(const QString &service)
{
    return new selu::KeychainSecureStore(service);
}
#endif
