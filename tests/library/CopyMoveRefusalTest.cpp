// The browser refuses to copy or move a selection into one of its folders or below one.
#include "library/QYLFileViewController.h"
#include <gtest/gtest.h>

namespace {
// Builds an item in memory from a path and a folder flag, in the local store unless told
// otherwise. Nothing is made on disk, so the paths need not exist.
QYLEntityFilePtr item(const QString &path, bool folder, QYLDocumentType type = QYLDocumentTypeLocal)
{
    auto e = std::make_shared<QYLFileItem>(path, folder);
    e->setDocumentType(type);
    return e;
}
}

TEST(CopyMoveRefusal, ADestinationThatIsOrLiesBelowASelectedFolderOfTheSameStoreIsRefused)
{
    struct Case {
        const char *what;
        QString selected;
        bool selectedIsFolder;
        QString destination;
        QYLDocumentType destinationType;
        bool refused;
    };
    const QString f = QStringLiteral("/lib/a");
    // The match has to end at a path separator: "/lib/ab" begins with the text "/lib/a", but the
    // next character is "b", so it is a sibling and allowed, while "/lib/a/x/y" is refused.
    const QList<Case> cases{
        {"the folder itself", f, true, f, QYLDocumentTypeLocal, true},
        {"the folder with a trailing slash", f, true, f + "/", QYLDocumentTypeLocal, true},
        {"a sub-folder", f, true, f + "/x/y", QYLDocumentTypeLocal, true},
        {"a sibling whose name begins with the folder's", f, true, "/lib/ab", QYLDocumentTypeLocal, false},
        {"the folder's path twice, the second followed by a name", f, true, f + "/x" + f + "b", QYLDocumentTypeLocal, true},
        {"the folder's parent", f, true, "/lib", QYLDocumentTypeLocal, false},
        {"the same path in another store", f, true, f + "/x", QYLDocumentTypeICloud, false},
        {"a selected file's path", "/lib/a.pdf", false, "/lib/a.pdf", QYLDocumentTypeLocal, false},
    };
    for (const Case &c : cases) {
        // An unrelated file comes first, so the check has to look past the first entry to find the
        // folder.
        const QYLEntityFileList selection{item(QStringLiteral("/lib/other.pdf"), false), item(c.selected, c.selectedIsFolder)};
        const QYLEntityFilePtr destination = item(c.destination, true, c.destinationType);
        // The selection is declared local in every case, so the same path in the other store is no
        // conflict. A selected file cannot contain a destination and is not refused either.
        EXPECT_EQ(QYLFileViewController::isDestinationInsideSelection(selection, *destination, QYLDocumentTypeLocal), c.refused)
            << c.what;
    }
}
