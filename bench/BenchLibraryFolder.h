/*
 * Fills a folder that must already exist, using direct system calls, and marks every tenth kept
 * item with an extended attribute. A file or folder that cannot be made ends the run with -1 and
 * leaves the earlier ones in place, while a failed tag only switches tagging off.
 */
#pragma once
// The 10,000-entry library folder of the listing benchmarks (store_list, library_browser):
// 9,000 small PDF files, 500 other supported files, 400 folders and 100 hidden or unsupported
// items, a tenth of the kept items colour-tagged.
#include <QByteArray>
#include <QtEndian>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

inline bool writeSmall(const QByteArray &path, const QByteArray &bytes)
{
    // O_EXCL refuses an existing name, so filling the same folder twice fails.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    // Closing comes first in the test, so the descriptor is released even after a short write.
    return ::close(fd) == 0 && ok;
}

// Makes the 10,000 entries; answers how many were tagged (-1 on failure).
inline int makeFolder(const QByteArray &folder, bool *tagsWork)
{
    const QByteArray pdf = "%PDF-1.4\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
    const char *others[] = {"txt", "docx", "xlsx", "html", "zip"};
    int tagged = 0;
    int kept = 0;
    *tagsWork = true;
    auto tag = [&](const QByteArray &path) {
        // Counts the item even when tagging is off. Items 0, 10, 20 and so on are tagged: 990 of
        // the 9,900 kept.
        if (kept++ % 10 != 0 || !*tagsWork) return;
        unsigned char bytes[8];
        // The byte order is fixed whatever the host: 00 00 ff 00, then four zero bytes.
        qToLittleEndian<quint64>(0x00ff0000u, bytes);
        if (::setxattr(path.constData(), "user.ColorTag", bytes, sizeof bytes, 0) == 0) ++tagged;
        else *tagsWork = false;
    };
    for (int i = 0; i < 9000; ++i) {
        const QByteArray path = folder + "/Document " + QByteArray::number(i) + ".pdf";
        if (!writeSmall(path, pdf)) return -1;
        tag(path);
    }
    for (int i = 0; i < 500; ++i) {
        const QByteArray path = folder + "/Other " + QByteArray::number(i) + "." + others[i % 5];
        if (!writeSmall(path, "text\n")) return -1;
        tag(path);
    }
    for (int i = 0; i < 400; ++i) {
        const QByteArray path = folder + "/Folder " + QByteArray::number(i);
        if (::mkdir(path.constData(), 0755) != 0) return -1;
        tag(path);
    }
    for (int i = 0; i < 100; ++i) {
        // Odd numbers give hidden PDFs, even ones .bin files, 50 each; none goes through tag().
        const QByteArray path = i % 2 ? folder + "/.hidden " + QByteArray::number(i) + ".pdf"
                                      : folder + "/data " + QByteArray::number(i) + ".bin";
        if (!writeSmall(path, "x")) return -1;
    }
    return tagged;
}

}
