#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderGlobalParams.h"
#include "platform/pdf/PDFReaderPrivate.h"

#include <poppler/Catalog.h>
#include <poppler/ErrorCodes.h>
#include <poppler/Page.h>
#include <poppler/Stream.h>
#include <poppler/XRef.h>

#include <QFile>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

const QString kDomain = QStringLiteral("PDFReader");

// Opens one Poppler document over the source. Poppler checks the owner password first,
// then the user password: the one password serves as both.
std::shared_ptr<PDFReaderCore> openCore(const QString &path, const QByteArray &bytes, const QByteArray &password,
                                        int *errorCode)
{
    setupGlobalParams();
    auto core = std::make_shared<PDFReaderCore>();
    std::optional<GooString> pw;
    if (!password.isEmpty()) pw = GooString(password.constData(), size_t(password.size()));
    Lock lock(core->mutex);
    if (!path.isEmpty()) {
        core->doc = std::make_unique<PDFDoc>(std::make_unique<GooString>(QFile::encodeName(path).toStdString()), pw,
                                             pw);
    } else {
        core->bytes = bytes;
        auto *stream = new MemStream(core->bytes.constData(), 0, core->bytes.size(), Object(objNull));
        core->doc = std::make_unique<PDFDoc>(stream, pw, pw);
    }
    if (!core->doc->isOk()) {
        *errorCode = core->doc->getErrorCode();
        return nullptr;
    }
    *errorCode = errNone;
    return core;
}

QRectF rectOf(const PDFRectangle *r)
{
    if (!r) return {};
    const double x1 = std::min(r->x1, r->x2), x2 = std::max(r->x1, r->x2);
    const double y1 = std::min(r->y1, r->y2), y2 = std::max(r->y1, r->y2);
    return QRectF(x1, y1, x2 - x1, y2 - y1);
}

} // namespace

std::shared_ptr<PDFReaderDocument> PDFReaderDocument::open(const QString &path, const QByteArray &bytes,
                                                           const QByteArray &password, QYLError *error)
{
    if (path.isEmpty() && bytes.isEmpty()) {
        QYLError::set(error, kDomain, ErrorOpenFile, QStringLiteral("no PDF source"));
        return nullptr;
    }
    int code = errNone;
    auto core = openCore(path, bytes, password, &code);
    if (!core && code != errEncrypted) {
        QYLError::set(error, kDomain, code == errOpenFile ? ErrorOpenFile : ErrorDamaged,
                      code == errOpenFile ? QStringLiteral("the file cannot be opened")
                                          : QStringLiteral("not a readable PDF document"));
        return nullptr;
    }
    std::shared_ptr<PDFReaderDocument> document(new PDFReaderDocument());
    document->m_path = path;
    document->m_bytes = bytes;
    document->m_core = std::move(core);
    document->m_lockedEncrypted = !document->m_core;
    return document;
}

std::shared_ptr<PDFReaderDocument> PDFReaderDocument::openFile(const QString &path, const QByteArray &password,
                                                               QYLError *error)
{
    if (path.isEmpty()) {
        QYLError::set(error, kDomain, ErrorOpenFile, QStringLiteral("no PDF source"));
        return nullptr;
    }
    return open(path, {}, password, error);
}

std::shared_ptr<PDFReaderDocument> PDFReaderDocument::openData(const QByteArray &bytes, const QByteArray &password,
                                                               QYLError *error)
{
    return open({}, bytes, password, error);
}

PDFReaderDocument::~PDFReaderDocument() = default;

std::shared_ptr<PDFReaderCore> PDFReaderDocument::core() const
{
    std::lock_guard lock(m_swapLock);
    return m_core;
}

int PDFReaderDocument::pageCount() const
{
    auto c = core();
    if (!c) return 0;
    Lock lock(c->mutex);
    return c->doc->getNumPages();
}

PDFReaderPage PDFReaderDocument::page(int pageNumber) const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    if (pageNumber < 1 || pageNumber > c->doc->getNumPages()) return {};
    Page *p = c->doc->getPage(pageNumber);
    if (!p) return {};
    PDFReaderPage page;
    page.m_core = c;
    page.m_number = pageNumber;
    page.m_rotation = p->getRotate();
    page.m_boxes[int(PDFReaderBox::Media)] = rectOf(p->getMediaBox());
    page.m_boxes[int(PDFReaderBox::Crop)] = rectOf(p->getCropBox());
    page.m_boxes[int(PDFReaderBox::Bleed)] = rectOf(p->getBleedBox());
    page.m_boxes[int(PDFReaderBox::Trim)] = rectOf(p->getTrimBox());
    page.m_boxes[int(PDFReaderBox::Art)] = rectOf(p->getArtBox());
    page.m_ref = fromPopplerRef(p->getRef());
    return page;
}

PDFReaderDictionary PDFReaderDocument::info() const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    Object infoRef = c->doc->getDocInfoNF().copy();
    return PDFReaderAccess::resolve(c, infoRef).toDictionary();
}

PDFReaderDictionary PDFReaderDocument::catalog() const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    XRef *xref = c->doc->getXRef();
    Object *trailer = xref->getTrailerDict();
    if (!trailer || !trailer->isDict()) return {};
    return PDFReaderAccess::resolve(c, trailer->getDict()->lookupNF("Root")).toDictionary();
}

PDFReaderDictionary PDFReaderDocument::trailer() const
{
    auto c = core();
    if (!c) return {};
    Lock lock(c->mutex);
    Object *trailer = c->doc->getXRef()->getTrailerDict();
    if (!trailer || !trailer->isDict()) return {};
    return PDFReaderAccess::wrap(c, trailer->copy(), {}).toDictionary();
}

PDFReaderObject PDFReaderDocument::object(PDFReaderRef ref) const
{
    auto c = core();
    if (!c || !ref.isValid()) return {};
    Lock lock(c->mutex);
    return PDFReaderAccess::resolve(c, Object(toPopplerRef(ref)));
}

bool PDFReaderDocument::isEncrypted() const
{
    std::shared_ptr<PDFReaderCore> c;
    {
        std::lock_guard lock(m_swapLock);
        if (!m_core) return m_lockedEncrypted;
        c = m_core;
    }
    Lock lock(c->mutex);
    return c->doc->isEncrypted();
}

bool PDFReaderDocument::isUnlocked() const
{
    return bool(core());
}

bool PDFReaderDocument::unlockWithPassword(const QByteArray &password)
{
    int code = errNone;
    auto fresh = openCore(m_path, m_bytes, password, &code);
    if (!fresh) return false;
    std::shared_ptr<PDFReaderCore> old;
    {
        std::lock_guard lock(m_swapLock);
        old = std::move(m_core);
        m_core = std::move(fresh);
        m_lockedEncrypted = false;
    }
    // `old` goes here unless pages, objects or streams of it are still held elsewhere.
    return true;
}

bool PDFReaderDocument::allowsPrinting() const
{
    auto c = core();
    if (!c) return false;
    Lock lock(c->mutex);
    return c->doc->okToPrint();
}

bool PDFReaderDocument::allowsCopying() const
{
    auto c = core();
    if (!c) return false;
    Lock lock(c->mutex);
    return c->doc->okToCopy();
}

// ---------------------------------------------------------------- pages

QRectF PDFReaderPage::boxRect(PDFReaderBox box) const
{
    const int i = int(box);
    if (!m_core || i < 0 || i > 4) return {};
    return m_boxes[i];
}

PDFReaderDictionary PDFReaderPage::dictionary() const
{
    if (!m_core || !m_ref.isValid()) return {};
    Lock lock(m_core->mutex);
    return PDFReaderAccess::resolve(m_core, Object(toPopplerRef(m_ref))).toDictionary();
}
