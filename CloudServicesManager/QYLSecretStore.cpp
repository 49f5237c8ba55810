/*
 * Stores secrets through asynchronous QtKeychain jobs and falls back to a hash in memory once the
 * secret service fails. Each operation first looks at the memory-only flag: when it is set, the
 * hash answers, otherwise a job runs and its finished handler answers. A failed read or write sets
 * the flag, and nothing here clears it, so the process stays in memory from then on.
 */
#include "CloudServicesManager/QYLSecretStore.h"
#include "platform/NotificationCenter.h"
#include <QCoreApplication>
#include <QPointer>
#include <qt6keychain/keychain.h>

namespace {
const QString kService = QStringLiteral("Folivex");

// Errors that say the secret service itself is missing or refuses, as opposed to an answer.
bool serviceMissing(QKeychain::Error e)
{
    // EntryNotFound is a normal answer, as on a first run with nothing stored; counting it as a
    // failure would switch the store to memory for no reason.
    return e != QKeychain::NoError && e != QKeychain::EntryNotFound;
}
}

QYLSecretStore &QYLSecretStore::shared()
{
    static QPointer<QYLSecretStore> store;
    if (!store) {
        store = new QYLSecretStore;
        store->setParent(QCoreApplication::instance());
    }
    return *store;
}

QYLSecretStore::QYLSecretStore() = default;

QString QYLSecretStore::keyForService(const QString &service) { return QStringLiteral("Qylantha: ") + service; }

void QYLSecretStore::becomeMemoryOnly()
{
    m_memoryOnly = true;
    // Several jobs may be under way when the first one fails, so this can run more than once;
    // m_posted holds the notification to one.
    if (m_posted) return;
    m_posted = true;
    NotificationCenter::defaultCenter().post(kQYLSecretStoreUnavailableNotification);
}

void QYLSecretStore::read(const QString &key, std::function<void(std::optional<QByteArray>)> done)
{
    if (m_memoryOnly) {
        auto it = m_memory.constFind(key);
        std::optional<QByteArray> value = it == m_memory.constEnd() ? std::nullopt : std::optional<QByteArray>(*it);
        // Queued, so that the callback runs after read() has returned, just as it does with a job.
        QMetaObject::invokeMethod(this, [done, value] { done(value); }, Qt::QueuedConnection);
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(kService, this);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [this, key, done](QKeychain::Job *j) {
        auto *rj = static_cast<QKeychain::ReadPasswordJob *>(j);
        if (rj->error() == QKeychain::NoError) {
            done(rj->binaryData());
            return;
        }
        if (serviceMissing(rj->error())) becomeMemoryOnly();
        // Looked up after an error too, since a write that failed while this job ran may have left
        // the value in memory.
        auto it = m_memory.constFind(key);
        done(it == m_memory.constEnd() ? std::nullopt : std::optional<QByteArray>(*it));
    });
    job->start();
}

void QYLSecretStore::write(const QString &key, const QByteArray &value, std::function<void(bool)> done)
{
    if (m_memoryOnly) {
        m_memory.insert(key, value);
        if (done) QMetaObject::invokeMethod(this, [done] { done(true); }, Qt::QueuedConnection);
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(kService, this);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    job->setBinaryData(value);
    connect(job, &QKeychain::Job::finished, this, [this, key, value, done](QKeychain::Job *j) {
        const bool kept = j->error() == QKeychain::NoError;
        // The handler captured its own copy of the value, so it can still be kept when the job
        // fails.
        if (!kept) {
            // No secret service: the value lives for this process only.
            becomeMemoryOnly();
            m_memory.insert(key, value);
        } else {
            m_memory.remove(key);
        }
        if (done) done(true);
    });
    job->start();
}

void QYLSecretStore::remove(const QString &key, std::function<void()> done)
{
    // Dropped in both modes, so that a later read falling back to memory doesn't find the removed
    // value.
    m_memory.remove(key);
    if (m_memoryOnly) {
        if (done) QMetaObject::invokeMethod(this, [done] { done(); }, Qt::QueuedConnection);
        return;
    }
    auto *job = new QKeychain::DeletePasswordJob(kService, this);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(key);
    connect(job, &QKeychain::Job::finished, this, [done](QKeychain::Job *) { if (done) done(); });
    job->start();
}
