#pragma once
// The widget of the field with the given full name on a page view's page (text, choice and
// button fields alike); none when the page has no such widget.
#include "forms/QYLFormField.h"
#include "forms/QYLFormWidgets.h"
#include "model/QYLPDFPage.h"
#include "viewer/QYLPDFPageView.h"

inline QYLFormWidgetPtr widgetNamed(QYLPDFPageView *pv, const QString &name)
{
    if (!pv || !pv->page()) return nullptr;
    const auto widgets = pv->page()->getPageWidget();
    if (!widgets) return nullptr;
    for (const QYLFormWidgetPtr &w : *widgets) {
        if (auto *f = dynamic_cast<QYLFieldWidget<QYLFormWidget> *>(w.get()); f && f->field() && f->field()->fullName() == name) return w;
        if (auto *f = dynamic_cast<QYLFieldWidget<QYLFormWidgetButton> *>(w.get()); f && f->field() && f->field()->fullName() == name)
            return w;
    }
    return nullptr;
}
