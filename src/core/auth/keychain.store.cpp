/*
 * Wraps QtKeychain's signal-based jobs as coroutines: each operation creates a job, awaits it
 * through run() and turns its error code into a result or an exception. write() and removeAll()
 * share an index item that lists the stored names, one per line, so a key must not contain a line
 * break.
 */
#include "core/auth/keychain.store.h"

#include "core/errors/app-exception.h"

#include <QStringList>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace {

const QString kIndexKey = QStringLiteral("keychainItems");

// The coroutine resumes from inside the job's finished signal, so deleting the job directly could
// destroy the sender while it is still emitting.
struct DeleteLater {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Starts the job on the next loop turn so that its finished signal cannot fire before
// we listen, and awaits it.
template <typename JobType> QCoro::Task<void> run(JobType *job)
{
    // The callers read the error and the text after the job has finished, and their unique_ptr
    // owns it; automatic deletion would clash with both.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

AppException keychainError(const QKeychain::Job &job, const QString &action)
{
    return AppException::raised(
        QStringLiteral("Keychain %1 of \"%2\" failed: %3").arg(action, job.key(), job.errorString()));
}

} // namespace

KeychainStore::KeychainStore(QString serviceName)
    : m_service(std::move(serviceName))
{
}

QString KeychainStore::defaultServiceName()
{
    const QString override = qEnvironmentVariable("VANTLE_KEYCHAIN_SERVICE");
    return override.isEmpty() ? QStringLiteral("Vantle Sync") : override;
}

QCoro::Task<std::optional<QString>> KeychainStore::read(QString key) const
{
    std::unique_ptr<QKeychain::ReadPasswordJob, DeleteLater> job(new QKeychain::ReadPasswordJob(m_service));
    job->setKey(key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw keychainError(*job, QStringLiteral("read"));
    co_return job->textData();
}

QCoro::Task<void> KeychainStore::write(QString key, QString value) const
{
    // The index itself is not listed; without this test, writing it would call write() for it
    // again without end.
    if (key != kIndexKey) {
        QStringList names = co_await index();
        if (!names.contains(key)) {
            names.append(key);
            // The name is recorded before the item. If the item's write then fails, the index
            // holds a spare name, which remove() tolerates; the other order could leave an item
            // that removeAll() does not know.
            co_await write(kIndexKey, names.join(QLatin1Char('\n')));
        }
    }
    std::unique_ptr<QKeychain::WritePasswordJob, DeleteLater> job(new QKeychain::WritePasswordJob(m_service));
    job->setKey(key);
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        throw keychainError(*job, QStringLiteral("write"));
}

QCoro::Task<void> KeychainStore::remove(QString key) const
{
    std::unique_ptr<QKeychain::DeletePasswordJob, DeleteLater> job(new QKeychain::DeletePasswordJob(m_service));
    job->setKey(key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw keychainError(*job, QStringLiteral("removal"));
}

QCoro::Task<void> KeychainStore::removeAll() const
{
    const QStringList names = co_await index();
    for (const QString &name : names)
        co_await remove(name);
    // The index goes last, so a removal that fails halfway keeps the names for another try.
    co_await remove(kIndexKey);
}

QCoro::Task<QStringList> KeychainStore::index() const
{
    const std::optional<QString> names = co_await read(kIndexKey);
    co_return names ? names->split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList {};
}
