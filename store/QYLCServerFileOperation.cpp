/*
 * Runs copy, move, delete and replace by handing each step to the account's sync object and
 * finishing when its callback answers. That answer may come on any thread, or before start()
 * returns, as the base sync object does. Every path through start() leads to end(), which records
 * the result and releases the queue.
 */
#include "store/QYLCServerFileOperation.h"
#include "store/QYLCSync.h"

void QYLCServerFileOperation::end(bool ok)
{
    // The result is stored before the done flag, so whoever sees isDone() true reads the final
    // isFail(); finish() comes last for the same reason.
    m_fail.store(!ok);
    m_done.store(true);
    finish();
}

QYLCCopyMoveFileOperation::QYLCCopyMoveFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID,
                                                     const QString &parentID, const QString &name, bool move)
    : QYLCServerFileOperation(std::move(sync)), m_fileID(fileID), m_parentID(parentID), m_name(name), m_move(move)
{
}

void QYLCCopyMoveFileOperation::start()
{
    // Without a sync object no callback would ever come, so the operation ends here as failed and
    // does not hold up the serial queue.
    if (!m_sync) {
        end(false);
        return;
    }
    // The callback owns a reference that keeps the operation alive until the answer;
    // shared_from_this needs it to be held by a shared_ptr already.
    const auto self = std::static_pointer_cast<QYLCCopyMoveFileOperation>(shared_from_this());
    const auto done = [self](bool ok) { self->end(ok); };
    if (m_move)
        m_sync->moveFileOnServer(m_fileID, m_parentID, m_name, done);
    else
        m_sync->copyFileOnServer(m_fileID, m_parentID, m_name, done);
}

void QYLCDeleteFileOperation::start()
{
    if (!m_sync) {
        end(false);
        return;
    }
    const auto self = std::static_pointer_cast<QYLCDeleteFileOperation>(shared_from_this());
    m_sync->deleteFileOnServer(m_row, [self](bool ok) { self->end(ok); });
}

QYLCReplaceFileOperation::QYLCReplaceFileOperation(std::shared_ptr<QYLCSync> sync, const QString &fileID,
                                                   const QString &parentID, const QString &freeName,
                                                   const QYLCFileItem &existing, bool move)
    : QYLCServerFileOperation(std::move(sync)), m_fileID(fileID), m_parentID(parentID), m_freeName(freeName),
      m_existing(existing), m_move(move)
{
}

void QYLCReplaceFileOperation::start()
{
    if (!m_sync) {
        end(false);
        return;
    }
    const auto self = std::static_pointer_cast<QYLCReplaceFileOperation>(shared_from_this());
    // The steps are built last to first, each capturing the next by value, because start() may
    // have returned when they run.
    const auto renamed = [self](bool ok) { self->end(ok); };
    const auto deleted = [self, renamed](bool ok) {
        if (!ok) {
            self->end(false);
            return;
        }
        // With "a.pdf" existing and "a 2.pdf" free, the item arrives as "a 2.pdf", the old "a.pdf"
        // goes, then "a 2.pdf" is renamed "a.pdf".
        self->m_sync->renameFileOnServer(self->m_parentID, self->m_freeName, self->m_existing.name, renamed);
    };
    const auto arrived = [self, deleted](bool ok) {
        if (!ok) {
            self->end(false);   // the existing item stays
            return;
        }
        self->m_sync->deleteFileOnServer(self->m_existing, deleted);
    };
    if (m_move)
        m_sync->moveFileOnServer(m_fileID, m_parentID, m_freeName, arrived);
    else
        m_sync->copyFileOnServer(m_fileID, m_parentID, m_freeName, arrived);
}
