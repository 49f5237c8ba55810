/*
 * Wraps a screen in a dialog that deletes itself on closing, and the screen with it, since the
 * layout makes the screen its child. Callers go through present() and dismiss(), which both ignore
 * their animation flag.
 */
#include "frame/QYLFormSheet.h"
#include <QVBoxLayout>

QYLFormSheet::QYLFormSheet(QWidget *window, QWidget *controller) : QDialog(window), m_controller(controller)
{
    setObjectName(QStringLiteral("QYLFormSheet"));
    setWindowTitle(controller->windowTitle());
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller);
    resize(540, 620);
}

QYLFormSheet *QYLFormSheet::present(QWidget *from, QWidget *controller, bool)
{
    if (!controller) return nullptr;
    QWidget *window = from ? from->window() : nullptr;
    // The null check above has to come first, because the constructor reads the screen's title.
    auto *sheet = new QYLFormSheet(window, controller);
    // open() returns at once instead of waiting for the sheet to close.
    sheet->open();
    return sheet;
}

QYLFormSheet *QYLFormSheet::of(const QWidget *controller)
{
    // Starts at the widget itself, so a sheet passed in finds itself.
    for (const QWidget *w = controller; w; w = w->parentWidget()) {
        if (auto *sheet = qobject_cast<QYLFormSheet *>(const_cast<QWidget *>(w))) return sheet;
    }
    return nullptr;
}

bool QYLFormSheet::dismiss(QWidget *controller, bool)
{
    QYLFormSheet *sheet = of(controller);
    if (!sheet) return false;
    sheet->close();
    return true;
}
