// The document's outline and bookmark trees: loaded once, kept in the cache database while
// changed.
#include "model/QYLPDFDocument.h"

#include "platform/QYLError.h"

namespace {

// Serves both trees through one pair of functions, loadTree and updateTree, with a flag choosing
// between outline and bookmarks. A load answers the held member if there is one, then the cached
// attribute, then what the engine reads from the file. An update archives the new tree under its
// attribute name and replaces the held member. The members are guarded by m_stateMutex, while the
// slower loading and storing run inside performQueued.
const QString kOutlineAttribute = QStringLiteral("Outline");
const QString kBookmarkAttribute = QStringLiteral("Bookmark");

} // namespace

QYLOutlinePtr QYLPDFDocument::loadOutline()
{
    return loadTree(false);
}

QYLOutlinePtr QYLPDFDocument::loadBookmark()
{
    return loadTree(true);
}

bool QYLPDFDocument::updateOutline(const QYLOutlinePtr &outline, QYLError *error)
{
    return updateTree(outline, false, error);
}

bool QYLPDFDocument::updateBookmark(const QYLOutlinePtr &outline, QYLError *error)
{
    return updateTree(outline, true, error);
}

QYLOutlinePtr QYLPDFDocument::loadTree(bool bookmarks)
{
    QYLOutlinePtr QYLPDFDocument::*held = bookmarks ? &QYLPDFDocument::m_bookmark : &QYLPDFDocument::m_outline;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        if (this->*held) return this->*held;
    }
    QYLOutlinePtr tree;
    performQueued([&] {
        {
            // Looked up again because another caller may have loaded the tree while this one
            // waited for its turn.
            std::lock_guard<std::mutex> guard(m_stateMutex);
            tree = this->*held;
        }
        if (tree) return;
        bool cached = false;
        if (const QYLDatabaseManagerPtr db = dbManager()) {
            const QByteArray stored = db->attributeWithName(bookmarks ? kBookmarkAttribute : kOutlineAttribute);
            // Only a null array means that no row exists. A row that yields no tree does not fall
            // back to the file.
            cached = !stored.isNull();
            if (cached) tree = QYLOutline::unarchive(stored);
        }
        // A changed tree waits in the cache; the file's tree is the one it replaced.
        if (!cached) {
            inPDFEngineThreadSafe([&](QYLPDFEngine &engine) {
                tree = bookmarks ? engine.loadBookmarks() : engine.loadOutline();
            });
        }
        // A missing tree is not remembered, so the next call looks for it again.
        if (!tree) return;
        std::lock_guard<std::mutex> guard(m_stateMutex);
        this->*held = tree;
    });
    return tree;
}

bool QYLPDFDocument::updateTree(const QYLOutlinePtr &outline, bool bookmarks, QYLError *error)
{
    bool stored = true;
    performQueued([&] {
        QYLDatabaseManagerPtr db;
        if (!cacheForChange(&db, error)) {
            stored = false;
        } else if (db) {
            const QByteArray data = QYLOutline::archive(outline);
            // An empty archive counts as a failure, so it never replaces a stored row.
            if (data.isEmpty()) {
                QYLError::set(error, QStringLiteral("QYLPDFDocument"), 1, QStringLiteral("The tree cannot be archived"));
                stored = false;
            } else {
                stored = db->addAttributeWithName(bookmarks ? kBookmarkAttribute : kOutlineAttribute, data, error);
            }
        }
        updateModifiedDateForDocument();
        std::lock_guard<std::mutex> guard(m_stateMutex);
        (bookmarks ? m_bookmark : m_outline) = outline;
    });
    return stored;
}
