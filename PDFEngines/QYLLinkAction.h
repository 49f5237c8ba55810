#pragma once
// QYLLinkAction: what following a link, an outline entry or a bookmark does. Its kind
// tells the actions apart:
//   0 go-to (QYLLinkActionGoTo: a destination, given directly or by name)
//   1 URI (QYLLinkActionURI), 2 reset form, 3 submit form, 4 JavaScript (its script),
//   5 named (QYLLinkActionNamed: "FirstPage", "NextPage" ...), 6 any other kind,
//   7 remote go-to (QYLLinkActionGoToR) and 8 launch (QYLLinkActionLaunch), each naming a file.
// Actions are made from a PDF action dictionary or a destination (PDF values, see
// pdfkit/values/QYLPDFValue.h).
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
    virtual qint32 kind() const = 0;

    // The action of an action dictionary by its "S" entry; a dictionary of an unknown kind,
    // or no dictionary, gives an action of kind 6.
    static QYLLinkActionPtr linkActionFromActionDict(const QVariant &actionDict);
    // A go-to action of a destination: an array whose first element is a page reference (or
    // a page index), or the name of a named destination. Anything else leads nowhere.
    static QYLLinkActionGoToPtr linkActionFromDest(const QVariant &dest);
    // An action of kind 6.
    static QYLLinkActionPtr emptyLinkAction();
    // The destination array as a QYLLinkDest (none for anything else).
    static QYLLinkDestPtr linkDestFromArray(const QVariant &array);
    // The file of a file specification: a string, or a dictionary's /UF, else /F.
    static QString fileFromFileSpec(const QVariant &spec);

    // Registers every action class with the keyed archiver (done by each constructor too).
    static void ensureRegistered();
};

class QYLLinkActionGoTo : public QYLLinkAction {
public:
    QYLLinkActionGoTo();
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
    // Registers the decoder with the keyed archiver and puts the class on the archive
    // whitelist of PDF values (done by the constructor too).
    static void ensureRegistered();

private:
    QYLLinkDestPtr m_linkDest;
    QString m_namedDest;
};

// The actions that carry one text (archived under `textKey()`), and those that carry none.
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
    QYLLinkActionURI();
    qint32 kind() const override { return QYLLinkAction::URI; }
    QString URI() const { return text(); }
    QString textKey() const override { return QStringLiteral("URI"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionURI"); }
};

class QYLLinkActionNamed : public QYLLinkActionWithText {
public:
    QYLLinkActionNamed();
    qint32 kind() const override { return Named; }
    QString named() const { return text(); }
    QString textKey() const override { return QStringLiteral("named"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionNamed"); }
};

class QYLLinkActionGoToR : public QYLLinkActionWithText {
public:
    QYLLinkActionGoToR();
    qint32 kind() const override { return GoToR; }
    QString file() const { return text(); }
    QString textKey() const override { return QStringLiteral("file"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionGoToR"); }
};

class QYLLinkActionLaunch : public QYLLinkActionWithText {
public:
    QYLLinkActionLaunch();
    qint32 kind() const override { return Launch; }
    QString file() const { return text(); }
    QString textKey() const override { return QStringLiteral("file"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionLaunch"); }
};

class QYLLinkActionJavaScript : public QYLLinkActionWithText {
public:
    QYLLinkActionJavaScript();
    qint32 kind() const override { return JavaScript; }
    QString script() const { return text(); }
    QString textKey() const override { return QStringLiteral("JS"); }
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionJavaScript"); }
};

// Reset form (2), submit form (3) and every other kind (6): only the kind.
class QYLLinkActionPlain : public QYLLinkAction {
public:
    explicit QYLLinkActionPlain(qint32 kind = Other);
    qint32 kind() const override { return m_kind; }
    // Key "kind".
    QString archiveClassName() const override { return QStringLiteral("QYLLinkActionPlain"); }
    void encodeWithCoder(KeyedArchiver &coder) const override;

private:
    qint32 m_kind;
};

Q_DECLARE_METATYPE(std::shared_ptr<QYLLinkActionGoTo>)
