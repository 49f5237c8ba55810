#pragma once
// QYLLinkAction: what following a link, an outline entry or a bookmark does. Callers tell
// the actions apart by their kind, not by their class:
//   0 go-to (QYLLinkActionGoTo: a destination, given directly or by name)
//   1 URI (QYLLinkActionURI)
//   2 reset form (QYLLinkActionResetForm), 3 submit form (QYLLinkActionSubmitForm)
//   4 JavaScript (QYLLinkActionJavaScript: its script as found, text or stream)
//   5 named (QYLLinkActionNamed: "FirstPage", "NextPage" ...)
//   6 the base action itself (emptyLinkAction) and any other kind (QYLLinkActionUnknown)
//   7 remote go-to (QYLLinkActionGoToR) and 8 launch (QYLLinkActionLaunch), each naming a file.
// Actions are made from a PDF action dictionary or a destination (PDF values, see
// pdfkit/values/QYLPDFValue.h). Every class archives under its own name; the outline's
// rows in the annotation cache hold these archives.
#include "PDFEngines/QYLLinkDest.h"
#include "platform/KeyedArchiver.h"

#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

class QYLLinkAction;
class QYLLinkActionGoTo;
using QYLLinkActionPtr = std::shared_ptr<QYLLinkAction>;
using QYLLinkActionGoToPtr = std::shared_ptr<QYLLinkActionGoTo>;

class QYLLinkAction : public KeyedArchivable {
public:
    enum Kind : qint32 {
        GoTo = 0,
        URI = 1,
        ResetForm = 2,
        SubmitForm = 3,
        JavaScript = 4,
        Named = 5,
        Other = 6,
        GoToR = 7,
        Launch = 8
    };
    QYLLinkAction();
    virtual qint32 kind() const { return Other; }

    // The action of an action dictionary by its /S (a name or a string, resolved when it
    // is an indirect object; compared case-sensitively). Nothing (nullptr) when /S is
    // missing or has no text; an /S of no known kind gives a QYLLinkActionUnknown.
    static QYLLinkActionPtr linkActionFromActionDict(const QVariant &actionDict);
    // A go-to action of a link's /Dest, taken as found: an array's first element is the
    // page (a reference, or an index), a string names a named destination; anything else
    // (an indirect value, a name) leads nowhere. Nothing for a null value.
    static QYLLinkActionGoToPtr linkActionFromDest(const QVariant &dest);
    // The base action (kind 6): a link with neither /Dest nor /A.
    static QYLLinkActionPtr emptyLinkAction();
    // The destination array read whole: page, kind and coordinates (none for anything else).
    static QYLLinkDestPtr linkDestFromArray(const QVariant &array);
    // The file of a file specification: a string, or a dictionary's /UF, else /F.
    static QString fileFromFileSpec(const QVariant &spec);

    // The base writes and reads no key.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkAction"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

    // Registers every action class with the keyed archiver and puts it on the archive
    // whitelist of PDF values (done by each constructor too).
    static void ensureRegistered();
};

class QYLLinkActionGoTo : public QYLLinkAction {
public:
    QYLLinkActionGoTo() = default;
    static QYLLinkActionGoToPtr create() { return std::make_shared<QYLLinkActionGoTo>(); }

    qint32 kind() const override { return GoTo; }
    const QYLLinkDestPtr &linkDest() const { return m_linkDest; }
    void setLinkDest(const QYLLinkDestPtr &dest) { m_linkDest = dest; }
    // The destination's name, or a null string.
    const QString &namedDest() const { return m_namedDest; }
    void setNamedDest(const QString &name) { m_namedDest = name; }

    // Keys "linkDest" and "namedDest", each written when set.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionGoTo"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;
    static void ensureRegistered() { QYLLinkAction::ensureRegistered(); }

private:
    QYLLinkDestPtr m_linkDest;
    QString m_namedDest;
};

// The actions that carry one text (archived under `textKey()`).
class QYLLinkActionWithText : public QYLLinkAction {
public:
    const QString &text() const { return m_text; }
    void setText(const QString &text) { m_text = text; }
    virtual QString textKey() const = 0;
    void encodeWithCoder(KeyedArchiver &coder) const override;

private:
    QString m_text;
};

class QYLLinkActionURI : public QYLLinkActionWithText {
public:
    qint32 kind() const override { return QYLLinkAction::URI; }
    QString URI() const { return text(); }
    void setURI(const QString &uri) { setText(uri); }
    QString textKey() const override { return QStringLiteral("URI"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionURI"); }
};

class QYLLinkActionNamed : public QYLLinkActionWithText {
public:
    qint32 kind() const override { return Named; }
    QString named() const { return text(); }
    void setNamed(const QString &name) { setText(name); }
    QString textKey() const override { return QStringLiteral("named"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionNamed"); }
};

class QYLLinkActionGoToR : public QYLLinkAction {
public:
    qint32 kind() const override { return GoToR; }
    const QYLLinkDestPtr &linkDest() const { return m_linkDest; }
    void setLinkDest(const QYLLinkDestPtr &dest) { m_linkDest = dest; }
    // The other file's name, or a null string.
    const QString &file() const { return m_file; }
    void setFile(const QString &file) { m_file = file; }
    // Keys "linkDest" and "file", each written when set.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionGoToR"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

private:
    friend class QYLLinkAction;
    QYLLinkDestPtr m_linkDest;
    QString m_file;
};

class QYLLinkActionLaunch : public QYLLinkAction {
public:
    qint32 kind() const override { return Launch; }
    const QString &file() const { return m_file; }
    void setFile(const QString &file) { m_file = file; }
    bool newWindow() const { return m_newWindow; }
    void setNewWindow(bool v) { m_newWindow = v; }
    // Keys "file" (when set) and "newwindow" (a Boolean).
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionLaunch"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

private:
    QString m_file;
    bool m_newWindow = false;
};

class QYLLinkActionJavaScript : public QYLLinkAction {
public:
    qint32 kind() const override { return JavaScript; }
    // The /JS value as found: a text, or a stream (a QYLStreamObjectPtr) whose data is the
    // script in UTF-8; null when there is none.
    const QVariant &javaScript() const { return m_javaScript; }
    void setJavaScript(const QVariant &script) { m_javaScript = script; }
    // The script when it is held as text (a null string for a stream or none).
    QString script() const;
    // Key "javaScript": the text or the stream object.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionJavaScript"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

private:
    QVariant m_javaScript;
};

// Reset form: `fields` lists the fields to reset, or with `isExclude` the fields to leave
// alone; a null list means every field.
class QYLLinkActionResetForm : public QYLLinkAction {
public:
    QYLLinkActionResetForm() = default;
    explicit QYLLinkActionResetForm(const QVariant &actionDict);
    qint32 kind() const override { return ResetForm; }
    bool isExclude() const { return m_exclude; }
    // /Fields as found (field references or names), or null.
    const QVariant &fields() const { return m_fields; }
    // Only the class is archived: a decoded reset action has no fields.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionResetForm"); }

private:
    bool m_exclude = false;
    QVariant m_fields;
};

// Submit form: where to (`URL`, as found), which fields, and how (the /Flags bits).
class QYLLinkActionSubmitForm : public QYLLinkAction {
public:
    // 0 HTML form data, 1 the PDF file, 2 FDF.
    enum ExportFormat : qint32 { HTML = 0, PDF = 1, FDF = 2 };
    QYLLinkActionSubmitForm() = default;
    explicit QYLLinkActionSubmitForm(const QVariant &actionDict);
    qint32 kind() const override { return SubmitForm; }
    const QString &URL() const { return m_URL; }
    const QVariant &fields() const { return m_fields; }
    bool isExclude() const { return m_exclude; }
    bool isIncludeNoValueFields() const { return m_includeNoValueFields; }
    bool isUseGetMethod() const { return m_useGetMethod; }
    bool isUseStandardDateFormat() const { return m_useStandardDateFormat; }
    qint32 exportFormat() const { return m_exportFormat; }
    // Only the class is archived: a decoded submit action has no fields, every flag NO and
    // format 0.
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionSubmitForm"); }

private:
    QString m_URL;
    QVariant m_fields;
    bool m_exclude = false;
    bool m_includeNoValueFields = false;
    bool m_useGetMethod = false;
    bool m_useStandardDateFormat = false;
    qint32 m_exportFormat = HTML;
};

// An action whose /S names no kind this system knows (kind 6, which nothing follows).
class QYLLinkActionUnknown : public QYLLinkAction {
public:
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionUnknown"); }
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLLinkActionGoTo>)
