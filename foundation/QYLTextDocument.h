#pragma once
// A text document for rich text that comes from documents (annotation rich text, notes
// pages of an export): its resource loader answers nothing, so an <img>, a style sheet
// link or any other reference reads no local file and reaches no network. HTML is laid
// out and drawn as usual; QtGui only, so the engine layer and the screens share it.
#include <QTextDocument>

class QYLTextDocument : public QTextDocument {
public:
    explicit QYLTextDocument(QObject *parent = nullptr);
    // Counts the resource requests refused so far (images, style sheets, ...).
    int refusedResourceCount() const { return m_refused; }

protected:
    QVariant loadResource(int type, const QUrl &name) override;

private:
    int m_refused = 0;
};
