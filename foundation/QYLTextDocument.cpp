/*
 * Answers a resource request with an invalid QVariant and counts it, without calling the base
 * loader.
 */
#include "foundation/QYLTextDocument.h"

#include <QVariant>

QYLTextDocument::QYLTextDocument(QObject *parent) : QTextDocument(parent) {}

QVariant QYLTextDocument::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type);
    Q_UNUSED(name);
    ++m_refused;
    return QVariant();
}
