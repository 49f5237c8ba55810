#include "forms/QYLFormWidgets.h"

#include "forms/QYLAcroForm.h"
#include "model/QYLAnnotationHelpers.h"
#include "model/QYLPDFDocument.h"
#include "platform/UserDefaults.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QRegularExpression>

namespace {

QString text(const QVariant &v)
{
    return QYLPDFValue::content(QYLPDFValue::resolved(v));
}

QFont systemFont(double size)
{
    QFont font = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                     ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                     : QFont();
    if (size > 0) font.setPointSizeF(size);
    return font;
}

// The number at the start of `s`, as a C float parse reads it; 0 when there is none.
double leadingNumber(const QString &s)
{
    static const QRegularExpression number(QStringLiteral("^\\s*[-+]?(\\d+\\.?\\d*|\\.\\d+)"));
    const QRegularExpressionMatch m = number.match(s);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0;
}

} // namespace

template <class Base>
QYLFieldWidget<Base>::QYLFieldWidget(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                                     const std::shared_ptr<QYLPDFDocument> &document)
    : Base(annotation, field ? field->modifiedFlag() : nullptr), m_field(field), m_document(document)
{
    const QVariant highlight = UserDefaults::standard().objectForKey(QStringLiteral("QYLHighlightFormFields"));
    m_hilight = highlight.isValid() ? highlight.toBool() : true;
    parserFontFromDict(annotation);
}

template <class Base>
void QYLFieldWidget<Base>::mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation || annotation == this->annot()) return;
    Base::mergeDataWithAnnot(annotation);
    parserFontFromDict(annotation);
}

template <class Base>
bool QYLFieldWidget<Base>::isReadOnly() const
{
    const QYLFormField *f = field();
    return f && f->isReadOnly();
}

template <class Base>
bool QYLFieldWidget<Base>::isHiden() const
{
    const QYLFormField *f = field();
    return f && f->isHidden();
}

template <class Base>
QFont QYLFieldWidget<Base>::font() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_font;
}

template <class Base>
double QYLFieldWidget<Base>::fontSize() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_fontSize;
}

template <class Base>
QYLColor QYLFieldWidget<Base>::fontColor() const
{
    std::lock_guard<std::mutex> guard(this->m_mutex);
    return m_fontColor;
}

template <class Base>
void QYLFieldWidget<Base>::parserFontFromDict(const QYLPDFAnnotationPtr &annotation)
{
    const QVariant da = annotation ? QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("DA"))) : QVariant();
    QFont font;
    double size = 0;
    QYLColor color;
    if (da.isValid()) {
        const QString s = QYLPDFValue::content(da);
        font = fontFromDA(s, &size);
        color = QYLColorFromDAString(s);
    } else {
        font = systemFont(0);
        color = QYLColor::gray(0);
    }
    std::lock_guard<std::mutex> guard(this->m_mutex);
    m_font = font;
    m_fontSize = size;
    m_fontColor = color;
}

template <class Base>
QFont QYLFieldWidget<Base>::fontFromDA(const QString &da, double *sizeOut) const
{
    if (sizeOut) *sizeOut = 12;
    const QStringList parts = da.split(QLatin1Char('/'));
    if (parts.size() < 2) return systemFont(12);
    const QStringList pieces = parts[1].split(QLatin1Char(' '));
    if (pieces.size() < 2) return systemFont(12);
    const QString name = pieces[0];
    const double size = leadingNumber(pieces[1]);
    if (sizeOut) *sizeOut = size;
    QFont font;
    if (QYLPlatformFont(name, size, &font)) return font;
    const QYLFormField *f = field();
    if (f && f->form()) {
        const QString base = f->form()->fontMapping().value(name);
        if (!base.isEmpty() && QYLPlatformFont(base, size, &font)) return font;
    }
    font = QYLFontFromDAString(da);
    if (!font.family().isEmpty()) return font;
    return systemFont(size);
}

template class QYLFieldWidget<QYLFormWidget>;
template class QYLFieldWidget<QYLFormWidgetButton>;

bool QYLFormWidgetSign::hasSign() const
{
    const QYLPDFAnnotationPtr annotation = annot();
    return annotation && annotation->objectForKey(QStringLiteral("V")).isValid();
}

// Buttons ---------------------------------------------------------------------------------------

QYLFormButtonWidget::QYLFormButtonWidget(const QYLFormFieldPtr &field, const QYLPDFAnnotationPtr &annotation,
                                         const std::shared_ptr<QYLPDFDocument> &document)
    : QYLFieldWidget(field, annotation, document)
{
    // The on-state name: the first key of the normal appearances that is not "Off", read
    // from the file's own object; an object not in the file answers from memory.
    QVariant normal;
    const QYLIndirectObjectPtr object = annotation ? annotation->annotRef() : nullptr;
    if (object && document && object->num() > 0 && object->num() != QYLNewObjectNumber) {
        const QVariant stored = document->fetchObjectWithNum(int(object->num()), int(object->gen()));
        normal = QYLPDFValue::entry(QYLPDFValue::entry(stored, QStringLiteral("AP")), QStringLiteral("N"));
        if (const QYLIndirectObjectPtr n = QYLPDFValue::indirectObject(normal); n && !QYLPDFValue::isStream(normal))
            normal = document->fetchObjectWithNum(int(n->num()), int(n->gen()));
    }
    if (!QYLPDFValue::isDictionary(normal) && object)
        normal = QYLPDFValue::resolved(QYLPDFValue::entry(object->objectForKey(QStringLiteral("AP")), QStringLiteral("N")));
    if (QYLPDFValue::isDictionary(normal)) {
        for (auto it = normal.toMap().cbegin(); it != normal.toMap().cend(); ++it) {
            if (it.key() == QLatin1String("Off")) continue;
            m_onStr = it.key();
            break;
        }
    }
    readTP();
}

void QYLFormButtonWidget::readTP()
{
    const QYLPDFAnnotationPtr annotation = annot();
    const QVariant mk = annotation ? QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("MK"))) : QVariant();
    m_tp = QYLPDFValue::resolved(QYLPDFValue::entry(mk, QStringLiteral("TP"))).toLongLong();
}

void QYLFormButtonWidget::mergeDataWithAnnot(const QYLPDFAnnotationPtr &annotation)
{
    if (!annotation || annotation == annot()) return;
    QYLFieldWidget::mergeDataWithAnnot(annotation);
    readTP();
}

QYLFormFieldButton *QYLFormButtonWidget::buttonField() const
{
    return dynamic_cast<QYLFormFieldButton *>(field());
}

int QYLFormButtonWidget::btnType() const
{
    const QYLFormFieldButton *f = buttonField();
    return f ? f->btnType() : QYLFormFieldButton::CheckBox;
}

bool QYLFormButtonWidget::isSelected() const
{
    const QYLFormFieldButton *f = buttonField();
    if (!f || f->btnType() == QYLFormFieldButton::PushButton) return false;
    const QString appearance = text(f->getAppearanceState());
    return !appearance.isEmpty() && appearance == text(f->getState()) && appearance != QLatin1String("Off");
}

void QYLFormButtonWidget::setAppearanceState(const QString &state)
{
    if (!annot()) return;
    if (QYLFormFieldButton *f = buttonField()) f->setAppearanceState(state);
}

void QYLFormButtonWidget::setState(bool on)
{
    QYLFormFieldButton *f = buttonField();
    if (!f || f->btnType() == QYLFormFieldButton::PushButton) return;
    if (on && m_onStr.isEmpty()) return;
    f->setState(QYLPDFValue::name(on ? m_onStr : QStringLiteral("Off")));
}

QRectF QYLFormButtonWidget::hitTestRect() const
{
    const QRectF r = rect();
    if (btnType() == QYLFormFieldButton::PushButton) return r;
    return r.adjusted(-8, -8, 8, 8);
}
