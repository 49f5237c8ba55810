#pragma once
// Documents and pages of the PDF reader (see PDFReaderObject.h for the whole layer).
//
// A document opens from a file path or from bytes, optionally with a password (tried as
// owner and as user password). A document whose password is missing or wrong still exists:
// it is encrypted and locked, has 0 pages and no Info, until unlockWithPassword succeeds.
// Poppler takes the password when it opens a document, so unlocking opens a new Poppler
// document and swaps it in; handles of the old one keep it alive until they go.
#include "platform/pdf/PDFReaderObject.h"
#include "platform/QYLError.h"
#include <QRectF>
#include <QString>
#include <memory>
#include <mutex>

class PDFReaderCore;

// The page boxes, numbered as the kit stores them.
enum class PDFReaderBox : int { Media = 0, Crop = 1, Bleed = 2, Trim = 3, Art = 4 };

// One page of a document. Copies are cheap; a page keeps its Poppler document alive.
class PDFReaderPage {
public:
    PDFReaderPage() = default;
    bool isValid() const { return bool(m_core); }
    explicit operator bool() const { return isValid(); }

    int pageNumber() const { return m_number; }  // from 1
    // /Rotate as Poppler reads it (inherited, taken modulo 360 into 0..359).
    int rotationAngle() const { return m_rotation; }
    // The box in default user space (x, y, width, height) with y up. The crop box
    // defaults to the media box and lies within it; bleed, trim and art boxes default to
    // the crop box. A zero rectangle for an invalid page.
    QRectF boxRect(PDFReaderBox box) const;
    // The page's own dictionary, and the reference of the page object.
    PDFReaderDictionary dictionary() const;
    PDFReaderRef ref() const { return m_ref; }

    // The Poppler document this page belongs to (for drawing inside platform/pdf).
    const std::shared_ptr<PDFReaderCore> &core() const { return m_core; }

private:
    friend class PDFReaderDocument;
    std::shared_ptr<PDFReaderCore> m_core;
    int m_number = 0;
    int m_rotation = 0;
    QRectF m_boxes[5];
    PDFReaderRef m_ref;
};

class PDFReaderDocument {
public:
    // Error codes of the domain "PDFReader" that open and unlock report.
    enum ErrorCode { ErrorOpenFile = 1, ErrorDamaged = 2, ErrorEncrypted = 4 };

    // Opens a PDF. Answers nullptr (and fills `error`) when the source is not a readable PDF;
    // answers a locked document when it is encrypted and the password does not open it.
    static std::shared_ptr<PDFReaderDocument> openFile(const QString &path, const QByteArray &password = {},
                                                       QYLError *error = nullptr);
    static std::shared_ptr<PDFReaderDocument> openData(const QByteArray &bytes, const QByteArray &password = {},
                                                       QYLError *error = nullptr);

    ~PDFReaderDocument();
    PDFReaderDocument(const PDFReaderDocument &) = delete;
    PDFReaderDocument &operator=(const PDFReaderDocument &) = delete;

    QString path() const { return m_path; }  // empty for a document opened from bytes

    int pageCount() const;                        // 0 while locked
    PDFReaderPage page(int pageNumber) const;     // from 1; invalid out of range or locked
    PDFReaderDictionary info() const;             // the Info dictionary, invalid when none
    PDFReaderDictionary catalog() const;          // the document catalog
    PDFReaderDictionary trailer() const;          // the trailer dictionary
    PDFReaderObject object(PDFReaderRef ref) const;  // the indirect object, or no object

    bool isEncrypted() const;
    bool isUnlocked() const;
    // Opens the source again with `password` (tried as owner and as user password). On
    // success the new Poppler document replaces the current one and the answer is true; on
    // failure the document stays as it was.
    bool unlockWithPassword(const QByteArray &password);
    bool allowsPrinting() const;
    bool allowsCopying() const;

    // The current Poppler document (nullptr while locked). Code in platform/pdf reaches
    // Poppler through it (see PDFReaderPrivate.h), always under its mutex.
    std::shared_ptr<PDFReaderCore> core() const;

private:
    PDFReaderDocument() = default;
    static std::shared_ptr<PDFReaderDocument> open(const QString &path, const QByteArray &bytes,
                                                   const QByteArray &password, QYLError *error);

    QString m_path;
    QByteArray m_bytes;  // the source of a document opened from bytes (shared, never copied)
    mutable std::mutex m_swapLock;  // guards m_core only; never held around Poppler calls
    std::shared_ptr<PDFReaderCore> m_core;
    bool m_lockedEncrypted = false;  // true while the source is encrypted and not opened
};
