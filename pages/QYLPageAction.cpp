/*
 * Carries out each page record as one call on its document, locking the weak reference first so
 * that the shared pointer taken keeps the document alive until that call returns.
 */
#include "pages/QYLPageAction.h"
#include "model/QYLPDFDocument.h"

bool QYLPageDeleteAction::execute()
{
    if (auto doc = document()) doc->deletePage(m_pageNo);
    return true;
}

bool QYLPageRotationAction::execute()
{
    if (auto doc = document()) doc->rotatePage(m_pageNo, m_rotationDegree);
    return true;
}

bool QYLPagePushAction::execute()
{
    if (auto doc = document()) doc->pushPagesFrom(m_fromPageNo, m_toPageNo);
    return true;
}

bool QYLPageInsertAction::execute()
{
    if (auto doc = document()) doc->insertNewPageAfter(pageNoToInsert(), m_templateName);
    return true;
}

bool QYLPagePasteAction::execute()
{
    if (auto doc = document()) doc->insertNewPagesAfter(pageNoToInsert(), m_templateName);
    return true;
}
