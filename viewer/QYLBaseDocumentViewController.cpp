/*
 * Ties a document screen to its tab container through weak QObject pointers, and reports a save as
 * done at once because the base stores nothing.
 */
#include "viewer/QYLBaseDocumentViewController.h"
#include "panels/QYLDocumentTabBarController.h"

QYLBaseDocumentViewController::QYLBaseDocumentViewController(QWidget *parent) : QYLBaseViewController(parent) { }
QYLBaseDocumentViewController::~QYLBaseDocumentViewController() = default;

QYLDocumentDelegate *QYLBaseDocumentViewController::delegate() const
{
    // QYLDocumentDelegate is no QObject, so a cross-cast looks for it in the stored object; the
    // result is null once that object is gone.
    return dynamic_cast<QYLDocumentDelegate *>(m_delegate.data());
}

QYLDocumentTabBarController *QYLBaseDocumentViewController::tabBarController() const
{
    return qobject_cast<QYLDocumentTabBarController *>(m_tabBarController.data());
}

void QYLBaseDocumentViewController::setTabBarController(QYLDocumentTabBarController *controller)
{
    m_tabBarController = controller;
}

void QYLBaseDocumentViewController::saveChangeWithOption(int, const SaveCompletion &completion)
{
    // Runs before this call returns, so a caller must be ready for an immediate callback.
    if (completion) completion(true);
}
