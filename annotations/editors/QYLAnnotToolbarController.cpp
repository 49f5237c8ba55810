#include "annotations/editors/QYLAnnotToolbarController.h"

#include "annotations/editors/QYLAnnotationCommentController.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColorArchive.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <cmath>

namespace {
const char *const kTagProperty = "qylToolbarTag";
}

QYLAnnotToolbarController::QYLAnnotToolbarController(QYLAnnotationEditor *editor, double topPadding)
    : m_editor(editor), m_topPadding(topPadding)
{
}

QYLAnnotToolbarController::~QYLAnnotToolbarController()
{
    delete m_view.data();
}

QYLPDFDocumentController *QYLAnnotToolbarController::delegate() const
{
    return static_cast<QYLPDFDocumentController *>(m_delegate.data());
}

void QYLAnnotToolbarController::setDelegate(QYLPDFDocumentController *delegate) { m_delegate = delegate; }

QWidget *QYLAnnotToolbarController::view()
{
    if (!m_view) loadView();
    return m_view;
}

void QYLAnnotToolbarController::loadView()
{
    if (m_editor && m_editor->annotation()) {
        const std::shared_ptr<QYLPDFAnnotation> &annotation = m_editor->annotation();
        if (m_editor->isNew()) restorePrevSelectedValue(annotation);
        annotation->restorePropertiesFromFavorite();
    }
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("AnnotToolbar"));
    m_view->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(m_view);
    row->setContentsMargins(8, 4, 8, 4);
    row->setSpacing(6);
    buildButtons();
    m_finishPlayObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("FINISH_PLAY_SOUND"), QVariant(), [self = QPointer<QYLAnnotToolbarController>(this)](const QYLNotification &) {
            if (self) self->updateSoundPlayButton();
        }));
}

QAbstractButton *QYLAnnotToolbarController::addButton(const QString &title, int tag, std::function<void()> action)
{
    auto *button = new QToolButton(m_view);
    button->setText(QYLLocalized(title));
    button->setProperty(kTagProperty, tag);
    button->setObjectName(QStringLiteral("AnnotToolbarButton_%1").arg(title));
    connect(button, &QToolButton::clicked, this, [action] { action(); });
    static_cast<QHBoxLayout *>(m_view->layout())->addWidget(button);
    m_buttons.append(button);
    return button;
}

void QYLAnnotToolbarController::buildButtons()
{
    for (const QPointer<QAbstractButton> &b : m_buttons) delete b.data();
    m_buttons.clear();
    delete m_playTime.data();
    QPointer<QYLAnnotationEditor> editor = m_editor;
    const std::shared_ptr<QYLPDFAnnotation> annotation = editor ? editor->annotation() : nullptr;
    const QString subtype = annotation ? annotation->subtypeName() : QString();
    const bool signature = annotation && annotation->objectForKey(QStringLiteral("InkSignature")).isValid();
    const bool link = subtype == QLatin1String("Link");

    if (m_ink || subtype == QLatin1String("Ink") || subtype == QLatin1String("Polygon") || subtype == QLatin1String("PolyLine")) {
        addButton(QStringLiteral("Undo"), kUndoTag, [editor] { if (editor) editor->doUndo(nullptr); })->setEnabled(false);
        addButton(QStringLiteral("Redo"), kRedoTag, [editor] { if (editor) editor->doRedo(nullptr); })->setEnabled(false);
    }
    // An ink's drawing modes: the pen, the lasso that selects and moves whole strokes, and the
    // eraser that removes them (a second press of Eraser goes back to the pen).
    if (subtype == QLatin1String("Ink") && !signature) {
        if (QPointer<QYLInkAnnotationEditor> ink = qobject_cast<QYLInkAnnotationEditor *>(editor.data())) {
            // Checked is the one that is on; the editor tells of every switch.
            m_penButton = addButton(QStringLiteral("Pen"), -1, [ink] { if (ink) ink->doPen(); });
            m_lassoButton = addButton(QStringLiteral("Lasso"), -1, [ink] { if (ink) ink->setLassoMode(true); });
            m_eraserButton = addButton(QStringLiteral("Eraser"), -1, [ink] { if (ink) ink->doErase(); });
            for (QAbstractButton *b : { m_penButton.data(), m_lassoButton.data(), m_eraserButton.data() }) {
                b->setCheckable(true);
                connect(b, &QAbstractButton::clicked, this, &QYLAnnotToolbarController::updateInkModeButtons);
            }
            connect(ink.data(), &QYLInkAnnotationEditor::drawingModeChanged, this,
                    &QYLAnnotToolbarController::updateInkModeButtons, Qt::UniqueConnection);
            updateInkModeButtons();
        }
    }
    addButton(QStringLiteral("Delete"), kDeleteTag, [this] { doDelete(findToolbarButtonWithTag(kDeleteTag)); });
    if (!link && !signature && QYLAnnotationCommentController::canMake())
        addButton(QStringLiteral("Note & Comments"), kCommentTag, [this] { doComment(findToolbarButtonWithTag(kCommentTag)); });
    if (subtype == QLatin1String("Sound") && editor && !editor->isNew()) {
        m_soundButton = addButton(QStringLiteral("Play"), kPlayTag, [this] { doPlay(findToolbarButtonWithTag(kPlayTag)); });
        m_soundButton->setObjectName(QStringLiteral("AnnotToolbarSoundButton"));
        m_soundButton->setCheckable(true);
        // Clicks drive the selected state through doPlay, not the button's own toggle.
        disconnect(m_soundButton, &QAbstractButton::clicked, this, nullptr);
        connect(m_soundButton, &QAbstractButton::clicked, this, [this](bool checked) {
            if (m_soundButton) m_soundButton->setChecked(!checked);
            doPlay(m_soundButton);
        });
        m_playTime = new QLabel(QStringLiteral("00:00"), m_view);
        m_playTime->setObjectName(QStringLiteral("AnnotToolbarPlayTime"));
        m_playTime->setProperty(kTagProperty, int(kPlayTimeTag));
        m_playTime->setAlignment(Qt::AlignCenter);
        m_playTime->setMinimumWidth(60);
        m_playTimeText = QStringLiteral("00:00");
        static_cast<QHBoxLayout *>(m_view->layout())->addWidget(m_playTime);
    }
    if (subtype == QLatin1String("FreeText"))
        addButton(QStringLiteral("Edit"), kEditTag, [editor] { if (editor) editor->doEditText(nullptr); });
    if (!link) {
        QAbstractButton *lock = addButton(QStringLiteral("Lock"), -1, [editor] { if (editor) editor->doLockAnnotation(); });
        lock->setCheckable(true);
        lock->setChecked(editor && editor->isLocked());
    }
    static_cast<QHBoxLayout *>(m_view->layout())->addStretch(1);
    addButton(QStringLiteral("Cancel"), -1, [editor] { if (editor) editor->doCancel(nullptr); });
    addButton(QStringLiteral("Done"), -1, [editor] { if (editor) editor->doDone(nullptr); });
}

void QYLAnnotToolbarController::updateInkModeButtons()
{
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(m_editor.data());
    const int mode = ink ? ink->inkMode() : -1;
    const bool drawing = ink && ink->editorState() == 0;
    if (m_penButton) m_penButton->setChecked(drawing && mode == QYLInkAnnotationEditor::PenMode);
    if (m_lassoButton)
        m_lassoButton->setChecked(mode == QYLInkAnnotationEditor::LassoMode || mode == QYLInkAnnotationEditor::LassoMoveMode);
    if (m_eraserButton) m_eraserButton->setChecked(mode == QYLInkAnnotationEditor::EraseMode);
}

void QYLAnnotToolbarController::showToolbarInView(QWidget *host)
{
    if (!host) return;
    QWidget *bar = view();
    bar->setParent(host);
    layoutToolbar();
    bar->show();
    bar->raise();
}

void QYLAnnotToolbarController::hideToolbarInView(QWidget *host)
{
    if (!m_view) return;
    if (m_deleteSheet) m_deleteSheet->dismiss();
    if (!host || m_view->parentWidget() == host) {
        m_view->hide();
        m_view->setParent(nullptr);
    }
}

void QYLAnnotToolbarController::layoutToolbar()
{
    if (!m_view) return;
    QWidget *host = m_view->parentWidget();
    const int width = host ? host->width() : m_view->sizeHint().width();
    m_view->setGeometry(0, int(std::lround(m_topPadding)), width, kToolbarHeight);
}

void QYLAnnotToolbarController::updateToolBarLayoutEnableUndoButton(bool enable)
{
    if (QAbstractButton *b = findToolbarButtonWithTag(kUndoTag)) b->setEnabled(enable);
}

void QYLAnnotToolbarController::updateToolBarLayoutEnableRedoButton(bool enable)
{
    if (QAbstractButton *b = findToolbarButtonWithTag(kRedoTag)) b->setEnabled(enable);
}

void QYLAnnotToolbarController::updateToolbarLayoutWithEditMode(int mode)
{
    m_editMode = mode;
    layoutToolbar();
}

void QYLAnnotToolbarController::updateToolbarForInk(bool ink)
{
    if (m_ink == ink) return;
    m_ink = ink;
    if (m_view) buildButtons();
}

QList<QAction *> QYLAnnotToolbarController::menuItemsWhenHideToolBar(QObject *parent)
{
    QList<QAction *> items;
    QPointer<QYLAnnotationEditor> editor = m_editor;
    view();
    for (const QPointer<QAbstractButton> &button : m_buttons) {
        if (!button) continue;
        switch (button->property(kTagProperty).toInt()) {
        case kCommentTag:
            items << new BBMenuItem(QYLLocalized("Note & Comments..."), [editor] { if (editor) editor->addCommentAnnotation(); }, parent);
            break;
        case kPlayTag:
            items << new BBMenuItem(QYLLocalized("Play"), [editor] { if (editor) editor->playAudio(); }, parent);
            break;
        case kEditTag:
            items << new BBMenuItem(QYLLocalized("Edit..."), [editor] { if (editor) editor->showEdit(); }, parent);
            break;
        case kAppearanceTag:
            items << new BBMenuItem(QYLLocalized("Appearance..."), [editor] { if (editor) editor->showProperties(); }, parent);
            break;
        default:
            break;
        }
    }
    return items;
}

QAbstractButton *QYLAnnotToolbarController::findToolbarButtonWithTag(int tag)
{
    if (!m_view) return nullptr;
    for (const QPointer<QAbstractButton> &button : m_buttons)
        if (button && button->property(kTagProperty).toInt() == tag) return button;
    return nullptr;
}

void QYLAnnotToolbarController::doComment(QAbstractButton *button)
{
    if (m_deleteSheet) m_deleteSheet->dismiss();
    if (m_editor) m_editor->doShowComment(button);
}

void QYLAnnotToolbarController::showToolbarPicker(QAbstractButton *) { }

void QYLAnnotToolbarController::doPlay(QAbstractButton *button)
{
    if (!button) return;
    QPointer<QAbstractButton> guard(button);
    auto *sound = qobject_cast<QYLSoundAnnotationEditor *>(m_editor.data());
    if (!sound) return;
    if (button->isChecked()) {
        sound->doStopSound(button);
        if (guard) guard->setChecked(false);
        return;
    }
    const bool started = sound->doPlaySound(button);
    if (guard) guard->setChecked(started);
}

QAbstractButton *QYLAnnotToolbarController::soundButton() const { return m_soundButton; }

QLabel *QYLAnnotToolbarController::playTimer() const { return m_playTime; }

void QYLAnnotToolbarController::updateSoundPlayButton()
{
    if (m_soundButton) m_soundButton->setChecked(false);
}

void QYLAnnotToolbarController::doDelete(QAbstractButton *button)
{
    if (m_deleteSheet) m_deleteSheet->dismiss();
    auto *sheet = new QYLActionSheet(QYLLocalized("Do you want to delete this annotation?"), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("DeleteAnnotationSheet"));
    QPointer<QYLAnnotationEditor> editor = m_editor;
    sheet->addButtonWithTitle(QYLLocalized("Delete"), QImage(), [editor] {
        if (editor) editor->doDelete(nullptr);
    });
    m_deleteSheet = sheet;
    QWidget *anchor = button ? static_cast<QWidget *>(button) : static_cast<QWidget *>(m_editor.data());
    if (DeviceProfile::current().isTablet() && anchor && anchor->isVisible())
        sheet->presentFromPinView(anchor, anchor->window(), true);
    else if (QWidget *in = anchor ? anchor->window() : nullptr)
        sheet->showInView(anchor->parentWidget() ? anchor->parentWidget() : in);
    if (!sheet->parentWidget() && !sheet->popoverController()) {
        // Nowhere to show it: nothing is asked and nothing deleted.
        delete sheet;
    }
}

void QYLAnnotToolbarController::updatePlayTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    const int whole = int(seconds);
    m_playTimeText = QString::asprintf("%02d:%02d", whole / 60, whole % 60);
    if (m_playTime) m_playTime->setText(m_playTimeText);
}

QString QYLAnnotToolbarController::toolbarName(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return QString();
    if (annotation->type() == 3
        && QYLPDFValue::content(QYLPDFValue::resolved(annotation->objectForKey(QStringLiteral("IT")))) == QLatin1String("FreeTextCallout"))
        return QStringLiteral("Toolbar-FreeTextCallout");
    if (annotation->type() == 15 && annotation->objectForKey(QStringLiteral("InkHighlighter")).isValid())
        return QStringLiteral("Toolbar-InkHighlighter");
    return QStringLiteral("Toolbar-%1").arg(annotation->subtypeName());
}

QVariant QYLAnnotToolbarController::styleValueForKey(const QString &key, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    const QVariant record = UserDefaults::standard().objectForKey(toolbarName(annotation));
    // Anything but a dictionary under the name counts as no record.
    if (record.typeId() != QMetaType::QVariantMap) return QVariant();
    return record.toMap().value(key);
}

void QYLAnnotToolbarController::setStyleValue(const QVariant &value, const QString &key, const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return;
    const QString name = toolbarName(annotation);
    UserDefaults &defaults = UserDefaults::standard();
    const QVariant stored = defaults.objectForKey(name);
    QVariantMap record = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    record.insert(key, value);
    defaults.setObject(name, record);
}

void QYLAnnotToolbarController::setStyleValue(const QVariant &value, const QString &key)
{
    if (!m_editor || !m_editor->isNew() || !m_editor->annotation()) return;
    setStyleValue(value, key, m_editor->annotation());
}

namespace {
// Stored scalars come back as numbers or as their text.
bool storedNumber(const QVariant &v, double *out)
{
    if (!v.isValid()) return false;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

qint64 storedIndex(const QVariant &v)
{
    double d = 0;
    return storedNumber(v, &d) ? qint64(d) : 0;
}

bool storedColor(const QVariant &v, QYLColor *color)
{
    if (v.typeId() != QMetaType::QByteArray) return false;
    return QYLArchivedColor::colorFromArchive(v.toByteArray(), color);
}
}

void QYLAnnotToolbarController::restorePrevSelectedValue(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return;
    const auto value = [&](const char *key) { return styleValueForKey(QString::fromLatin1(key), annotation); };
    const auto restoreBorderColor = [&] {
        QYLColor color;
        if (storedColor(value("BorderColor"), &color)) annotation->applyBorderColor(color);
    };
    if (annotation->hasBorder()) {
        restoreBorderColor();
        annotation->applyBorderStyle(storedIndex(value("BorderStyle")));
        double width = 0;
        if (storedNumber(value("BorderThickness"), &width)) annotation->applyBorderThickness(width);
    }
    if (annotation->hasFillColor()) {
        QYLColor color;
        if (storedColor(value("FillColor"), &color)) annotation->applyFillColor(color);
    }
    if (annotation->hasLineEndingStyle()) annotation->applyLineEndingStyle(storedIndex(value("LineEnding")));
    const int type = annotation->type();
    if (type >= 9 && type <= 12) restoreBorderColor();
    if (annotation->hasOpacity()) {
        double opacity = 0;
        if (storedNumber(value("AnnotOpacityKey"), &opacity) && opacity > 0) annotation->applyOpacity(opacity);
    }
    if (type == 1) restoreBorderColor();
}

