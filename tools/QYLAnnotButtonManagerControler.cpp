#include "tools/QYLAnnotButtonManagerControler.h"
#include "platform/QYLLocalized.h"

QYLAnnotButtonManagerControler::QYLAnnotButtonManagerControler(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("QYLAnnotButtonManagerControler"));
    setWindowTitle(QYLLocalized("Tools"));
}
