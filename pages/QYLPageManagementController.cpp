#include "pages/QYLPageManagementController.h"
#include "platform/QYLLocalized.h"

QYLPageManagementController::QYLPageManagementController(const std::shared_ptr<QYLPDFDocument> &document, QWidget *parent)
    : QWidget(parent), m_document(document)
{
    setObjectName(QStringLiteral("QYLPageManagementController"));
    setWindowTitle(QYLLocalized("Pages"));
}
