#pragma once
// Helpers of the store's tests: a store of the tests' own rooted at a folder, small trees of
// files, names of listings, the attribute probe and runs of this program as a child process.
#include "store/QYLFileManager.h"
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// A store on the device whose root is a folder the test names (document type as given).
class TestStore : public QYLFileManager {
public:
    TestStore(QString root, QYLDocumentType type) : m_root(std::move(root)), m_type(type) {}
    QUrl documentDirectoryURL() const override { return QUrl::fromLocalFile(m_root); }
    QYLDocumentType documentType() const override { return m_type; }

private:
    QString m_root;
    QYLDocumentType m_type;
};

namespace StoreTestSupport {
// Writes each relative path under `root` (a trailing "/" makes a folder). Answers false on failure.
bool makeTree(const QString &root, const QStringList &entries);
// The file names of a listing, sorted.
QStringList names(const QYLEntityFileList &list);
// The relative paths of everything under `root` (hidden items too), sorted; folders end in "/".
QStringList treeOf(const QString &root);
// Whether the file system at `folder` keeps "user." attributes.
bool userAttributesWork(const QString &folder);
// A folder on another file system than the test home (a tmpfs), or an empty string.
QString otherFileSystemFolder();

// Runs one test of this program in a child process with the environment given; answers its
// standard output (and the exit code in `exitCode`).
QString runChild(const QString &testName, const QProcessEnvironment &environment, int *exitCode = nullptr);
// In a child run: the value of the environment variable, or an empty string in a normal run.
QString childArgument(const char *name);
}
