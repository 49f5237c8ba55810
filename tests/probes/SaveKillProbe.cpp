// A save in a process of its own, for the tests that kill a save at any moment. Opens the
// document at argv[1] (its cache under FOLIVEX_HOME) and saves it with the option argv[2].
// With argv[3], the files the process writes may not grow past that many bytes: the write
// that would pass it kills the process (SIGXFSZ), as a power cut or a kill would, between
// two writes of the save. Prints "saving" just before the save and "saved" or
// "failed: <reason>" after it.
//
// With argv[2] "add" instead, adds argv[3] squares to the first page, one after the other,
// and prints "added <i>" after each add that answered YES, for the tests that kill the
// process between adds.
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"

#include <QFile>
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc < 3) return 2;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString path = QFile::decodeName(argv[1]);
    if (qstrcmp(argv[2], "add") == 0 && argc > 3) {
        const QYLPDFDocumentPtr document = QYLPDFDocument::create(path);
        const auto page = document->engine() ? document->loadPage(0) : nullptr;
        if (!page) return 3;
        const int count = std::atoi(argv[3]);
        for (int i = 0; i < count; ++i) {
            QYLPDFAnnotationPtr a = QYLPDFAnnotation::create(QStringLiteral("Square"));
            const double x = 20 + i % 20 * 28, y = 20 + i / 20 % 20 * 36;
            a->setObject(QVariantList { x, y, x + 20, y + 20 }, QStringLiteral("Rect"));
            a->setObject(QStringLiteral("added %1").arg(i), QStringLiteral("Contents"));
            if (!page->addAnnotation(a)) continue;
            std::printf("added %d\n", i);
            std::fflush(stdout);
        }
        std::printf("done\n");
        std::fflush(stdout);
        ::_exit(0);
    }
    const qint32 option = std::atoi(argv[2]);
    const QYLPDFDocumentPtr document = QYLPDFDocument::create(path);
    if (!document->engine()) return 3;
    // The cache is open before the limit starts to count.
    document->dbManager();
    if (argc > 3) {
        const rlim_t limit = static_cast<rlim_t>(std::strtoll(argv[3], nullptr, 10));
        const struct rlimit size { limit, limit };
        if (::setrlimit(RLIMIT_FSIZE, &size) != 0) return 4;
    }
    std::printf("saving\n");
    std::fflush(stdout);
    QYLError error;
    const bool saved = document->saveChange(option, &error);
    std::printf(saved ? "saved\n" : "failed: %s\n", error.description().toUtf8().constData());
    std::fflush(stdout);
    // What the test looks at is on disk; the rest of the process does not matter.
    ::_exit(saved ? 0 : 1);
}
