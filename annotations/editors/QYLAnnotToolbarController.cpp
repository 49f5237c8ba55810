/*
 * Runs the tool bar that accompanies an annotation editor. The constructor builds the buttons from
 * the annotation's type and the editor's state; the bar that holds them is made when view() is
 * first called. Presses become calls on the editor or the viewer, and buttons are found by a tag
 * property that can change while the bar lives. Choices in the appearance picker pass through
 * changeStyle to the annotation and, while it is new, into the user defaults, from where
 * restorePrevSelectedValue gives them to the next annotation of that kind.
 */
#include "annotations/editors/QYLAnnotToolbarController.h"
#include "widgets/QYLNamedImage.h"

#include "VUQLib/Common/VUQImageExtra.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "annotations/editors/QYLFreeTextAnnotationEditor.h"
#include "annotations/editors/QYLInkAnnotationEditor.h"
#include "annotations/editors/QYLLinkAnnotationEditor.h"
#include "annotations/editors/QYLSoundAnnotationEditor.h"
#include "annotations/editors/QYLStampAnnotationEditor.h"
#include "frame/AnalyticsHelper.h"
#include "frame/QYLNavigationController.h"
#include "model/QYLPDFAnnotation.h"
#include "platform/AppPaths.h"
#include "platform/DeviceProfile.h"
#include "platform/QYLLocalized.h"
#include "platform/UserDefaults.h"
#include "platform/graphics/QYLColorArchive.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "tools/QYLAnnotButtonManagerControler.h"
#include "viewer/QYLPDFDocumentController.h"
#include "widgets/BBMenuItem.h"
#include "widgets/QYLActionSheet.h"
#include "widgets/QYLBarButtonItemImageButton.h"
#include "widgets/QYLShrinkToFitLabel.h"
#include "widgets/QYLToolbar.h"
#include "widgets/QYLWidgetSupport.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <cmath>

// The dynamic property that holds a button's tag. updateToolbarLayoutWithEditMode rewrites it when
// a button takes another role, so code should look buttons up by the tag they have now.
const char *const QYLAnnotToolbarController::kTagProperty = "tag";

namespace {
// Marks a view as hidden even before it is in a bar; loadView reads the mark when it adds the
// view.
const char *const kHiddenInBarProperty = "hiddenInBar";
const QColor kBarColor = QColor::fromRgbF(0.1569f, 0.2039f, 0.2588f);
const QColor kDoneColor = QColor::fromRgbF(1.0f, 133.0f / 255.0f, 0.0f);
// The opacity a newly made bar starts with; uncollapseToolbar takes it on to 1.
constexpr double kLoadedAlpha = 0.95;
constexpr double kCollapsedAlpha = 0.5;

// A scale of 0 or less is read as 1, since the value multiplies pixel sizes and is set as the
// images' pixel ratio.
double deviceScale()
{
    const double scale = DeviceProfile::current().screenScale;
    return scale > 0 ? scale : 1.0;
}

// A null view and one without the property both give 0.
int tagOf(const QWidget *view) { return view ? view->property(QYLAnnotToolbarController::kTagProperty).toInt() : 0; }

// Tags of the buttons that stand between the two stretching spaces. A button whose tag is neither
// here nor among those loadView adds after the second space is left out of the bar.
bool inMiddleGroup(int tag)
{
    return (tag >= 15 && tag <= 18) || tag == 20 || (tag >= 27 && tag <= 29) || (tag >= 31 && tag <= 33);
}
}

QYLAnnotToolbarController::QYLAnnotToolbarController(QYLAnnotationEditor *editor, double topPadding)
    : m_editor(editor), m_topPadding(topPadding)
{
    // Settled before the buttons are built, because buildToolbarButtons enables the realistic mode
    // only for an ink that isn't a highlighter.
    if (const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation())
        m_isInkHighlighter = annotation->objectForKey(QStringLiteral("InkHighlighter")).isValid();
    buildToolbarButtons();
}

QYLAnnotToolbarController::~QYLAnnotToolbarController()
{
    // The picker reports to this bar: it goes with it (a popover still up closes, a presented
    // picker reports nothing more).
    if (m_picker) m_picker->setDelegate(nullptr);
    // The delegate is cleared before the popover closes, so that the closing isn't reported to a
    // bar that is being destroyed.
    if (m_popover) {
        m_popover->setDelegate(nullptr);
        m_popover->dismissPopoverAnimated(false);
    }
    if (m_slide) delete m_slide.data();
    // Buttons of a bar that was never made have no parent yet.
    for (const QPointer<QWidget> &view : m_toolbarButtons)
        if (view && !view->parentWidget()) delete view.data();
    for (QAbstractButton *b : { m_penButton.data(), m_lassoButton.data(), m_eraserButton.data() })
        if (b && !b->parentWidget()) delete b;
    // Buttons already in the bar are its children and go with it, which is why the loops above
    // delete only those without a parent.
    delete m_view.data();
}

std::shared_ptr<QYLPDFAnnotation> QYLAnnotToolbarController::editingAnnotation() const
{
    return m_editor ? m_editor->annotation() : nullptr;
}

QYLPDFDocumentController *QYLAnnotToolbarController::delegate() const
{
    return static_cast<QYLPDFDocumentController *>(m_delegate.data());
}

void QYLAnnotToolbarController::setDelegate(QYLPDFDocumentController *delegate) { m_delegate = delegate; }

// ---- images ------------------------------------------------------------------------------------

QImage QYLAnnotToolbarController::namedImage(const QString &name, const QSize &size)
{
    const double scale = deviceScale();
    const QString path = QYLNamedImage::pathForName(name);
    // An unknown name and an unreadable file both give a null image, which setButtonImage shows as
    // no icon.
    if (path.isEmpty()) return QImage();
    QImageReader reader(path);
    // The size is in points and the file is read at the device's pixels: on a screen of scale 2,
    // 24 × 24 becomes 48 × 48 pixels with a ratio of 2, so the image still takes up 24 × 24 in the
    // layout.
    reader.setScaledSize(QSize(int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale))));
    QImage image = reader.read();
    if (image.isNull()) return QImage();
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

QImage QYLAnnotToolbarController::templateImage(const QString &name)
{
    const QImage image = namedImage(name);
    return image.isNull() ? image : VUQExtra::imageWithOverlayColor(image, Qt::white);
}

namespace {
// A disabled button shows its image faded.
QImage fadedImage(const QImage &image)
{
    // The copy has the same pixel size and the same ratio as the source, so drawing at (0, 0)
    // covers it exactly.
    QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
    faded.setDevicePixelRatio(image.devicePixelRatio());
    faded.fill(Qt::transparent);
    QPainter p(&faded);
    p.setOpacity(0.35);
    p.drawImage(QPointF(0, 0), image);
    return faded;
}

// Adds the image and its faded copy to an icon for one state. Feeding the result of one call into
// the next builds an icon with two states, as the Play button needs; a null image leaves the given
// icon unchanged.
QIcon buttonIcon(const QImage &image, QIcon::State state = QIcon::Off, QIcon icon = QIcon())
{
    if (image.isNull()) return icon;
    icon.addPixmap(QPixmap::fromImage(image), QIcon::Normal, state);
    icon.addPixmap(QPixmap::fromImage(fadedImage(image)), QIcon::Disabled, state);
    return icon;
}
}

void QYLAnnotToolbarController::setButtonImage(QAbstractButton *button, const QImage &image)
{
    if (!button) return;
    button->setIcon(buttonIcon(image));
}

// ---- buttons -------------------------------------------------------------------------------------

QAbstractButton *QYLAnnotToolbarController::makeButton(int tag, const QString &title, const QImage &image)
{
    // Made without a parent: the bar takes the button over when loadView adds it, and until then
    // the destructor has to delete it.
    auto *button = new QToolButton;
    button->setFixedSize(32, 32);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setIconSize(QSize(24, 24));
    // Without a focus policy a press doesn't take the keyboard away from the view being edited.
    button->setFocusPolicy(Qt::NoFocus);
    // The touch glow: a soft light behind the image while the button is held down.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:pressed, QToolButton:checked { background: rgba(255, 255, 255, 70); border-radius: 6px; }"));
    // The title names the button (tool tip, accessibility); only the image shows.
    button->setText(QYLLocalized(title));
    button->setToolTip(QYLLocalized(title));
    button->setProperty(kTagProperty, tag);
    button->setObjectName(QStringLiteral("AnnotToolbarButton_%1").arg(tag));
    setButtonImage(button, image);
    return button;
}

// Keeps one action per button by cutting the earlier connection before making the new one.
// Otherwise a Delete button that has been turned into Undo would do both on one press.
void QYLAnnotToolbarController::setButtonAction(QAbstractButton *button, void (QYLAnnotToolbarController::*action)(QAbstractButton *))
{
    if (!button) return;
    if (const QMetaObject::Connection old = m_buttonAction.value(button)) disconnect(old);
    QPointer<QAbstractButton> sender(button);
    m_buttonAction.insert(button, connect(button, &QAbstractButton::clicked, this, [this, sender, action] {
        if (sender) (this->*action)(sender);
    }));
}

void QYLAnnotToolbarController::buildToolbarButtons()
{
    // Runs once; a second pass would add every button again.
    if (!m_toolbarButtons.isEmpty()) return;
    const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation();
    const QString subtype = annotation ? annotation->subtypeName() : QString();
    const int type = annotation ? annotation->type() : -1;
    // State 0 brings the tools for drawing, such as Undo and Redo, and state 1 those for an
    // annotation that is already there, such as Delete and the comments.
    const int state = m_editor ? m_editor->editorState() : 0;
    const bool markup = type >= 9 && type <= 12;
    const bool ink = subtype == QLatin1String("Ink");
    const bool tablet = DeviceProfile::current().isTablet();

    // The pen style: a new pen ink may switch between normal and realistic ink.
    const QVariant remembered = annotation ? styleValueForKey(QStringLiteral("NormalRealisticInk"), annotation) : QVariant();
    bool numberOk = false;
    // The style may be stored as a number or as text. Going through the string reads both, so 1,
    // "1" and " 1.0 " all give 1; anything unreadable counts as 0.
    const int realistic = remembered.isValid() ? int(remembered.toString().trimmed().toDouble(&numberOk)) : 0;
    const int penStyle = numberOk ? realistic : 0;
    m_realisticModeEnable = false;
    if (ink && !m_isInkHighlighter && state == 0) {
        m_realisticModeEnable = true;
        if (penStyle != 1)
            if (auto *inkEditor = qobject_cast<QYLInkAnnotationEditor *>(m_editor.data())) inkEditor->setRealisticMode(false);
        // Brings the editor in line with the remembered style and, for a new annotation, writes
        // that style back to its record.
        doRealisticInk(penStyle);
    }

    const auto append = [this](QWidget *view) { m_toolbarButtons.append(view); };
    // Makes a button, connects it and appends it to the list. Within one pass of loadView, buttons
    // appear in the order in which they are added here.
    const auto add = [&](int tag, const char *title, const QImage &image, void (QYLAnnotToolbarController::*action)(QAbstractButton *)) {
        QAbstractButton *button = makeButton(tag, QString::fromLatin1(title), image);
        if (action) setButtonAction(button, action);
        append(button);
        return button;
    };

    if (annotation) {
        // Decides whether there is anything to style. Opacity alone counts only with pen style 0.
        // Outside markup, state 1 is enough by itself, because the picker then has at least the
        // lock to offer.
        const bool appearanceRule = annotation->hasBorder() || annotation->hasLineEndingStyle() || markup || type == 1
                                    || annotation->hasFillColor() || (annotation->hasOpacity() && penStyle == 0)
                                    || (state == 1 && !markup);
        // Type 27 gets its appearance button further down, together with Copy, Cut and Paste. The
        // image stays empty here, since createAnnotPropertiesButton paints it once the bar is
        // loaded.
        if (appearanceRule && type != 27)
            m_appearanceButton = add(kAppearanceTag, "Appearance", QImage(), &QYLAnnotToolbarController::showToolbarPicker);
        if (subtype == QLatin1String("Sound") && state == 1) {
            QAbstractButton *play = makeButton(kPlayTag, QStringLiteral("Play"), QImage());
            // The checked state shows the stop image and the unchecked one the play image, so the
            // check mark has to follow whether the sound is playing.
            play->setIcon(buttonIcon(templateImage(QStringLiteral("audio_stop")), QIcon::On,
                                     buttonIcon(templateImage(QStringLiteral("audio_play")), QIcon::Off)));
            play->setCheckable(true);
            play->setObjectName(QStringLiteral("AnnotToolbarSoundButton"));
            // Clicks drive the selected state through doPlay, not the button's own toggle.
            QPointer<QAbstractButton> guard(play);
            m_buttonAction.insert(play, connect(play, &QAbstractButton::clicked, this, [this, guard](bool checked) {
                if (!guard) return;
                // Qt has already toggled the button when clicked arrives. Taking that back lets
                // doPlay read the state from before the press.
                guard->setChecked(!checked);
                doPlay(guard);
            }));
            m_soundButton = play;
            append(play);
            auto *label = new QLabel(QStringLiteral("00:00"));
            label->setObjectName(QStringLiteral("AnnotToolbarPlayTime"));
            label->setProperty(kTagProperty, int(kPlayTimeTag));
            label->setAlignment(Qt::AlignCenter);
            label->setFixedSize(60, tablet ? 40 : 36);
            label->setAttribute(Qt::WA_TranslucentBackground);
            QFont font = QApplication::font();
            font.setPixelSize(20);
            label->setFont(font);
            label->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
            m_playTime = label;
            m_playTimeText = QStringLiteral("00:00");
            append(label);
        }
        if (subtype == QLatin1String("FreeText") || subtype == QLatin1String("Text")) {
            QAbstractButton *edit = add(kEditTag, "Edit", templateImage(QStringLiteral("page_edit")), &QYLAnnotToolbarController::doEdit);
            // Edit stays out of the bar but remains in the list, so menuItemsWhenHideToolBar can
            // still offer it.
            edit->setProperty(kHiddenInBarProperty, true);
            edit->setEnabled(state == 1);
        }
        if (subtype == QLatin1String("Link") && state == 1)
            add(kEditTag, "Edit Link", templateImage(QStringLiteral("link-edit")), &QYLAnnotToolbarController::doEditLink);
        if (state == 1) {
            add(kDeleteTag, "Delete", templateImage(QStringLiteral("btn_delete")), &QYLAnnotToolbarController::doDelete);
            add(kCommentTag, "Note & Comments", templateImage(QStringLiteral("btn_comment")), &QYLAnnotToolbarController::doComment);
        }
        if (state == 0 && type == 27) {
            m_appearanceButton = add(kAppearanceTag, "Appearance", QImage(), &QYLAnnotToolbarController::showToolbarPicker);
            add(kCopyLassoTag, "Copy", templateImage(QStringLiteral("page-toolbar-copy")), &QYLAnnotToolbarController::doCopyLasso);
            add(kCutLassoTag, "Cut", templateImage(QStringLiteral("lasso_cut")), &QYLAnnotToolbarController::doCutLasso);
            add(kPasteLassoTag, "Paste", templateImage(QStringLiteral("page-toolbar-paste")), &QYLAnnotToolbarController::doPasteLasso);
        }
        const bool undoRule = type == 26 || type == 27 || ink || subtype == QLatin1String("Polygon")
                              || subtype == QLatin1String("PolyLine") || markup;
        // Undo and Redo start disabled. updateToolBarLayoutEnableUndoButton and its Redo
        // counterpart switch them later, and these find the buttons only after the bar has been
        // loaded.
        if (state == 0 && undoRule) {
            add(kUndoTag, "Undo", templateImage(QStringLiteral("btn_edit_undo")), &QYLAnnotToolbarController::doTapUndo)->setEnabled(false);
            add(kRedoTag, "Redo", templateImage(QStringLiteral("btn_edit_redo")), &QYLAnnotToolbarController::doTapRedo)->setEnabled(false);
        }
    }
    const QImage done = namedImage(QStringLiteral("btn_done"));
    // Done is added even without an annotation, so the bar can be left in any case.
    add(kDoneTag, "Done", done.isNull() ? done : VUQExtra::imageWithOverlayColor(done, kDoneColor), &QYLAnnotToolbarController::doTapDone);
    if (ink) {
        add(kInkZoomInTag, "Zoom In", templateImage(QStringLiteral("btn_zoomin")), &QYLAnnotToolbarController::doInkZoomIn);
        if (tablet)
            add(kPalmRestTag, "Palm Rest", templateImage(QStringLiteral("ink_palm_rest")), &QYLAnnotToolbarController::doInkPalmRest);
    }

    // An ink's own drawing modes inside the one annotation: the pen, the lasso that selects and
    // moves whole strokes, and the eraser that removes them (a second press of Eraser goes
    // back to the pen). Not for a signature.
    const bool signature = annotation && annotation->objectForKey(QStringLiteral("InkSignature")).isValid();
    if (ink && !signature) {
        if (QPointer<QYLInkAnnotationEditor> inkEditor = qobject_cast<QYLInkAnnotationEditor *>(m_editor.data())) {
            // These three share the tag -1 and stay out of m_toolbarButtons, so the hidden bar's
            // menu and the look-up by tag pass them over. loadView and the destructor therefore
            // have to name them one by one.
            m_penButton = makeButton(-1, QStringLiteral("Pen"), templateImage(QStringLiteral("Pen")));
            m_lassoButton = makeButton(-1, QStringLiteral("Lasso"), templateImage(QStringLiteral("Lasso")));
            m_eraserButton = makeButton(-1, QStringLiteral("Eraser"), templateImage(QStringLiteral("Eraser")));
            connect(m_penButton, &QAbstractButton::clicked, this, [inkEditor] { if (inkEditor) inkEditor->doPen(); });
            connect(m_lassoButton, &QAbstractButton::clicked, this, [inkEditor] { if (inkEditor) inkEditor->setLassoMode(true); });
            connect(m_eraserButton, &QAbstractButton::clicked, this, [inkEditor] { if (inkEditor) inkEditor->doErase(); });
            // Checked is the one that is on; the editor tells of every switch.
            for (QAbstractButton *b : { m_penButton.data(), m_lassoButton.data(), m_eraserButton.data() }) {
                b->setCheckable(true);
                // Connected after the mode changes above. Qt runs slots in the order of
                // connection, so the check marks are set from the mode the editor has just taken
                // and replace the button's own toggle.
                connect(b, &QAbstractButton::clicked, this, &QYLAnnotToolbarController::updateInkModeButtons);
            }
            connect(inkEditor.data(), &QYLInkAnnotationEditor::drawingModeChanged, this,
                    &QYLAnnotToolbarController::updateInkModeButtons, Qt::UniqueConnection);
            updateInkModeButtons();
        }
    }
}

// Views that have been deleted elsewhere leave null entries in the list, and these are dropped
// here.
QList<QWidget *> QYLAnnotToolbarController::toolbarButtons() const
{
    QList<QWidget *> views;
    for (const QPointer<QWidget> &view : m_toolbarButtons)
        if (view) views << view.data();
    return views;
}

void QYLAnnotToolbarController::updateInkModeButtons()
{
    auto *ink = qobject_cast<QYLInkAnnotationEditor *>(m_editor.data());
    // The pen shows as on only while drawing in state 0. The lasso stays checked while it moves
    // its selection too, since that is a separate mode.
    const int mode = ink ? ink->inkMode() : -1;
    const bool drawing = ink && ink->editorState() == 0;
    if (m_penButton) m_penButton->setChecked(drawing && mode == QYLInkAnnotationEditor::PenMode);
    if (m_lassoButton)
        m_lassoButton->setChecked(mode == QYLInkAnnotationEditor::LassoMode || mode == QYLInkAnnotationEditor::LassoMoveMode);
    if (m_eraserButton) m_eraserButton->setChecked(mode == QYLInkAnnotationEditor::EraseMode);
}

// ---- the view ------------------------------------------------------------------------------------

QWidget *QYLAnnotToolbarController::view()
{
    if (!m_view) loadView();
    return m_view;
}

QToolBar *QYLAnnotToolbarController::toolbar()
{
    // Called for its side effect: the bar is made here if it doesn't exist yet.
    view();
    return m_view;
}

// Fills the bar in three groups parted by stretching spaces: the more menu on the left, the tools
// in the middle, and zoom, palm rest and Done on the right. Afterwards the annotation gets its
// remembered style and the appearance button its swatch.
void QYLAnnotToolbarController::loadView()
{
    auto *bar = new QYLToolbar;
    m_view = bar;
    bar->setObjectName(QStringLiteral("AnnotToolbar"));
    bar->setBackgroundColor(kBarColor);
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setIconSize(QSize(24, 24));
    bar->setContentsMargins(4, 0, 4, 0);
    bar->setStyleSheet(QStringLiteral("QToolBar { border: none; spacing: 6px; }"));
    // One effect carries the opacity of the bar: alpha() reads it and slideTo animates it.
    m_opacity = new QGraphicsOpacityEffect(bar);
    m_opacity->setOpacity(kLoadedAlpha);
    bar->setGraphicsEffect(m_opacity);
    // A bar hidden while it slides (an existing annotation shows its menu instead) is put
    // where the slide was going at once.
    bar->installEventFilter(this);
    const QRect screen = currentScreenBoundsDependOnOrientation();
    bar->setGeometry(0, 0, screen.width(), toolbarHeight());

    const auto addItem = [this, bar](QWidget *view) {
        QAction *item = bar->addWidget(view);
        // Kept so that setViewHidden can find the item of a view later.
        m_itemOfView.insert(view, item);
        if (view->property(kHiddenInBarProperty).toBool()) item->setVisible(false);
    };
    const auto addSpace = [bar] {
        auto *space = new QWidget;
        space->setObjectName(QStringLiteral("AnnotToolbarSpace"));
        // Presses on the empty stretch reach the bar as if the space weren't there.
        space->setAttribute(Qt::WA_TransparentForMouseEvents);
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        bar->addWidget(space);
    };

    // The left group: the more menu; on a tablet with the tool's title beside its image.
    QPointer<QYLAnnotToolbarController> self(this);
    // The action reads m_moreButton when it runs, because the member isn't set yet while the
    // button is being made.
    m_moreButton = ImageButton::barButtonItemWithImage(templateImage(QStringLiteral("btn_menu")), [self] {
        if (self) self->showMoreMenu(self->m_moreButton);
    });
    m_moreButton->setObjectName(QStringLiteral("AnnotToolbarMore"));
    m_moreButton->setFocusPolicy(Qt::NoFocus);
    if (DeviceProfile::current().isTablet()) {
        m_moreButton->setFixedSize(120, 32);
        auto *title = new QYLShrinkToFitLabel(m_moreButton);
        title->setObjectName(QStringLiteral("AnnotToolbarMoreTitle"));
        // The label lies on top of the button, so presses on it have to pass through.
        title->setAttribute(Qt::WA_TransparentForMouseEvents);
        title->setFont(QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue-Medium"), 14));
        title->setStyleSheet(QStringLiteral("QLabel { color: white; background: transparent; }"));
        title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The image takes the left 24 points; the title follows 10 points after it.
        title->setGeometry(34, 0, 120 - 34, 32);
        title->setText(QYLLocalized(QYLAnnotButtonManagerControler::titleAnnotByTag(getAnnotType())));
        m_moreTitle = title;
    }
    bar->addWidget(m_moreButton);

    addSpace();
    for (const QPointer<QWidget> &view : m_toolbarButtons)
        if (view && inMiddleGroup(tagOf(view))) addItem(view);
    for (QAbstractButton *b : { m_penButton.data(), m_lassoButton.data(), m_eraserButton.data() })
        if (b) addItem(b);
    addSpace();
    // Separate passes put zoom and palm rest before Done, although Done comes first in
    // m_toolbarButtons.
    for (const QPointer<QWidget> &view : m_toolbarButtons)
        if (view && (tagOf(view) == kInkZoomInTag || tagOf(view) == kPalmRestTag)) addItem(view);
    for (const QPointer<QWidget> &view : m_toolbarButtons)
        if (view && tagOf(view) == kDoneTag) addItem(view);

    if (const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation()) {
        // The order matters: the remembered style comes first, so whatever
        // restorePropertiesFromFavorite sets replaces it, and the swatch is painted last, from the
        // colour that results.
        if (m_editor->isNew()) restorePrevSelectedValue(annotation);
        annotation->restorePropertiesFromFavorite();
        createAnnotPropertiesButton(annotation->borderColor());
    }
    // A sound that ends by itself involves no press, so this notification is what takes the check
    // mark off the Play button.
    m_finishPlayObserver = QYLObserverToken(NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("FINISH_PLAY_SOUND"), QVariant(), [self](const QYLNotification &) {
            if (self) self->updateSoundPlayButton();
        }));
}

void QYLAnnotToolbarController::setViewHidden(QWidget *view, bool hidden)
{
    if (!view) return;
    // Set even when the view has no item yet, so that a bar loaded later adds it hidden.
    view->setProperty(kHiddenInBarProperty, hidden);
    // A bar's widget shows and hides through its item.
    if (QAction *item = m_itemOfView.value(view)) item->setVisible(!hidden);
    view->setHidden(hidden);
}

// Paints the image of the appearance button: a disc in the given colour under a white ring. A
// missing, invalid or fully transparent colour leaves only the ring.
void QYLAnnotToolbarController::createAnnotPropertiesButton(const std::optional<QYLColor> &color)
{
    const double scale = deviceScale();
    const QImage reference = namedImage(QStringLiteral("btn_color"));
    // The named image is used for its size alone, and 24 × 24 points stand in when it can't be
    // loaded.
    const QSizeF points = reference.isNull() ? QSizeF(24, 24) : VUQExtra::pointSize(reference);
    QImage swatch(QSize(int(std::lround(points.width() * scale)), int(std::lround(points.height() * scale))),
                  QImage::Format_ARGB32_Premultiplied);
    swatch.setDevicePixelRatio(scale);
    swatch.fill(Qt::transparent);
    {
        // The enclosing braces end the painter before the swatch is copied and handed on.
        QPainter p(&swatch);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(QPointF(0, 0), points);
        if (color && color->isValid() && color->alpha() > 0) {
            p.setPen(Qt::NoPen);
            p.setBrush(color->toQColor());
            p.drawEllipse(disc);
        }
        // The ring lies inside the disc's edge, one point wide.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.0));
        p.drawEllipse(disc.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    m_appearanceImage = swatch;
    setButtonImage(m_appearanceButton, swatch);
}

// ---- placement -----------------------------------------------------------------------------------

QRect QYLAnnotToolbarController::currentScreenBoundsDependOnOrientation() const
{
    // The window of the host comes before the screen, so a window smaller than the display gets a
    // bar of its own width. A bar without a host uses the primary screen, and 1024 × 768 if there
    // is none.
    const QWidget *host = m_host ? m_host.data() : (m_view ? m_view->parentWidget() : nullptr);
    if (host && host->window()) return host->window()->rect();
    if (QScreen *screen = QGuiApplication::primaryScreen()) return QRect(QPoint(0, 0), screen->geometry().size());
    return QRect(0, 0, 1024, 768);
}

int QYLAnnotToolbarController::toolbarHeight() const
{
    const QRect bounds = currentScreenBoundsDependOnOrientation();
    // A square counts as portrait, so it gets the normal height on a phone too.
    const bool landscape = bounds.width() > bounds.height();
    return DeviceProfile::current().isPhone() && landscape ? kLandscapePhoneToolbarHeight : kToolbarHeight;
}

double QYLAnnotToolbarController::alpha() const { return m_opacity ? m_opacity->opacity() : 1.0; }

// Puts the bar into the host and slides it in. Parent and size have to be set first, because
// layoutToolbar does nothing without a parent and works from the bar's height.
void QYLAnnotToolbarController::showToolbarInView(QWidget *host)
{
    if (!host) return;
    QWidget *bar = view();
    m_host = host;
    bar->setParent(host);
    willAnimateRotationToInterfaceOrientation();
    // Giving a widget a new parent hides it, so show() has to follow setParent().
    bar->show();
    bar->raise();
    // Pretending to be collapsed keeps uncollapseToolbar from returning early: with no slide under
    // way, the bar is first laid out in its raised place and then slides down to the full one.
    m_isCollapse = true;
    uncollapseToolbar();
}

// A null host takes the bar out of wherever it is. With a host the bar isn't in, the bar stays,
// but an open delete sheet and a running slide are ended all the same.
void QYLAnnotToolbarController::hideToolbarInView(QWidget *host)
{
    if (!m_view) return;
    if (m_deleteSheet) m_deleteSheet->dismiss();
    if (m_slide) delete m_slide.data();
    if (!host || m_view->parentWidget() == host) {
        m_view->hide();
        // Without a parent the bar no longer dies with the host, and this object can show it again
        // or delete it.
        m_view->setParent(nullptr);
        m_host = nullptr;
    }
}

void QYLAnnotToolbarController::willAnimateRotationToInterfaceOrientation(int, double)
{
    if (!m_view) return;
    const QRect screen = currentScreenBoundsDependOnOrientation();
    // Only the size follows the new bounds; the position is left to layoutToolbar.
    m_view->setGeometry(m_view->x(), m_view->y(), screen.width(), toolbarHeight());
}

void QYLAnnotToolbarController::layoutToolbar()
{
    if (!m_view) return;
    QWidget *host = m_view->parentWidget();
    if (!host) return;
    const QRect bounds = host->rect();
    const QRect frame = m_view->geometry();
    int y = bounds.top() + int(std::lround(m_topPadding));
    // A collapsed bar moves up until only its lowest strip shows. If the bar were 44 high, the
    // strip 10 and the padding 20, y would be 20 - 34 = -14.
    if (m_isCollapse) y -= frame.height() - kCollapsedVisibleHeight;
    // A slide under way goes on towards the new place.
    if (auto *slide = qobject_cast<QVariantAnimation *>(m_slide.data())) {
        // QRect::right() is the last column inside the rectangle, left + width - 1, so the 1 is
        // added back to bring the right edges together.
        m_view->setGeometry(bounds.right() + 1 - frame.width(), frame.y(), frame.width(), frame.height());
        slide->setProperty("targetY", y);
        // The slide keeps its progress and only its target changes. The bar moves at once to the
        // place that fits: halfway from 0 towards a new target of 40, it goes to 20.
        const double t = slide->currentValue().toDouble();
        const int fromY = slide->property("fromY").toInt();
        m_view->move(m_view->x(), int(std::lround(fromY + (y - fromY) * t)));
        return;
    }
    m_view->setGeometry(bounds.right() + 1 - frame.width(), y, frame.width(), frame.height());
}

bool QYLAnnotToolbarController::eventFilter(QObject *watched, QEvent *event)
{
    // Setting the full duration sends a last valueChanged with the value 1, which puts the bar at
    // its target, and the animation then stops. The event itself is still passed on.
    if (watched == m_view && event->type() == QEvent::Hide)
        if (auto *slide = qobject_cast<QVariantAnimation *>(m_slide.data())) slide->setCurrentTime(slide->duration());
    return QObject::eventFilter(watched, event);
}

// Animates a progress from 0 to 1 instead of the position, with both ends kept as properties of
// the animation. That lets layoutToolbar change the target during the slide without restarting it.
void QYLAnnotToolbarController::slideTo(int y, double toAlpha)
{
    // An earlier slide is removed first, so that two of them don't move the bar at once. The new
    // one starts from the present place and opacity.
    if (m_slide) delete m_slide.data();
    if (!m_view) return;
    auto *slide = new QVariantAnimation(this);
    slide->setObjectName(QStringLiteral("Slide"));
    slide->setDuration(kSlideMs);
    slide->setStartValue(0.0);
    slide->setEndValue(1.0);
    slide->setProperty("fromY", m_view->y());
    slide->setProperty("targetY", y);
    const double fromAlpha = alpha();
    QPointer<QToolBar> bar = m_view;
    QPointer<QGraphicsOpacityEffect> effect = m_opacity;
    // The lambda may hold the slide as a plain pointer, since it runs only when the slide itself
    // emits; the bar and the effect can disappear earlier and are guarded.
    connect(slide, &QVariantAnimation::valueChanged, this, [slide, bar, effect, fromAlpha, toAlpha](const QVariant &value) {
        const double t = value.toDouble();
        const int fromY = slide->property("fromY").toInt(), toY = slide->property("targetY").toInt();
        if (bar) bar->move(bar->x(), int(std::lround(fromY + (toY - fromY) * t)));
        if (effect) effect->setOpacity(fromAlpha + (toAlpha - fromAlpha) * t);
    });
    m_slide = slide;
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void QYLAnnotToolbarController::collapseToolbar()
{
    layoutToolbar();
    // A bar that is already collapsed is only laid out again.
    if (m_isCollapse || !m_view) return;
    slideTo(m_view->y() - (m_view->height() - kCollapsedVisibleHeight), kCollapsedAlpha);
    // The flag tells where the bar is heading, not where it is. It changes while the slide has
    // just begun, and layoutToolbar computes its target from it.
    m_isCollapse = true;
}

void QYLAnnotToolbarController::uncollapseToolbar()
{
    layoutToolbar();
    if (!m_isCollapse || !m_view) return;
    slideTo(m_view->y() + (m_view->height() - kCollapsedVisibleHeight), 1.0);
    m_isCollapse = false;
}

// ---- state from the editor and the viewer ---------------------------------------------------------

void QYLAnnotToolbarController::updateToolBarLayoutEnableUndoButton(bool enable)
{
    // Does nothing when there is no button with the tag, which is also the case before the bar is
    // loaded.
    if (QAbstractButton *b = findToolbarButtonWithTag(kUndoTag)) b->setEnabled(enable);
}

void QYLAnnotToolbarController::updateToolBarLayoutEnableRedoButton(bool enable)
{
    if (QAbstractButton *b = findToolbarButtonWithTag(kRedoTag)) b->setEnabled(enable);
}

// Gives two buttons of an ink's bar another role instead of adding new ones. In modes 1 to 3
// Delete becomes Undo and the comment button becomes Redo; mode 4 turns them back. Image, tag and
// action have to change together, as later look-ups go by the tag. Repeating a mode changes
// nothing, because the old tags are no longer found.
void QYLAnnotToolbarController::updateToolbarLayoutWithEditMode(int mode)
{
    const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation();
    if (!annotation || annotation->subtypeName() != QLatin1String("Ink") || mode < 0 || mode > 4) return;
    m_editMode = mode;
    if (mode == 0) {
        m_realisticModeEnable = false;
        return;
    }
    if (mode <= 3) {
        if (QAbstractButton *remove = findToolbarButtonWithTag(kDeleteTag)) {
            setButtonImage(remove, templateImage(QStringLiteral("undo")));
            remove->setProperty(kTagProperty, int(kUndoTag));
            // Taken from the editor's history at the moment of the switch, since the button was
            // enabled or not for another purpose until now.
            remove->setEnabled(m_editor && m_editor->canUndo());
            setButtonAction(remove, &QYLAnnotToolbarController::doTapUndo);
        }
        if (QAbstractButton *comment = findToolbarButtonWithTag(kCommentTag)) {
            comment->setProperty(kTagProperty, int(kRedoTag));
            comment->setEnabled(m_editor && m_editor->canRedo());
            setButtonImage(comment, templateImage(QStringLiteral("redo")));
            setButtonAction(comment, &QYLAnnotToolbarController::doTapRedo);
        }
        return;
    }
    if (QAbstractButton *undo = findToolbarButtonWithTag(kUndoTag)) {
        // Delete doesn't depend on the undo history, so the button is enabled whatever state Undo
        // was in.
        undo->setEnabled(true);
        setButtonImage(undo, templateImage(QStringLiteral("annotationDelete")));
        undo->setProperty(kTagProperty, int(kDeleteTag));
        setButtonAction(undo, &QYLAnnotToolbarController::doDelete);
    }
    if (QAbstractButton *redo = findToolbarButtonWithTag(kRedoTag)) {
        redo->setEnabled(true);
        setButtonImage(redo, templateImage(QStringLiteral("annot-comment")));
        redo->setProperty(kTagProperty, int(kCommentTag));
        setButtonAction(redo, &QYLAnnotToolbarController::doComment);
    }
}

// Fades the zoom button out or in, and on a tablet palm rest with it. Hiding waits for a delay
// before the fade begins.
void QYLAnnotToolbarController::updateToolbarForInk(bool hide)
{
    const bool tablet = DeviceProfile::current().isTablet();
    QList<QWidget *> views;
    for (QWidget *view : toolbarButtons())
        if (tagOf(view) == kInkZoomInTag || (tablet && tagOf(view) == kPalmRestTag)) views << view;
    if (views.isEmpty()) return;
    if (!tablet) setViewHidden(views.first(), hide);
    for (QWidget *view : views) {
        // A fade still running is deleted, so that its finished handler can't change the view's
        // visibility after this newer call. It has to go before the effect it animates is
        // replaced.
        if (QObject *running = view->property("inkFade").value<QObject *>()) delete running;
        auto *effect = new QGraphicsOpacityEffect(view);
        effect->setOpacity(hide ? 1.0 : 0.0);
        view->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", view);
        fade->setEasingCurve(QEasingCurve::Linear);
        if (hide) {
            // Held at 1 for the delay, then down to 0.
            fade->setDuration(kInkFadeDelayMs + kInkFadeMs);
            fade->setKeyValueAt(0.0, 1.0);
            // The second key marks where the delay ends as a fraction of the whole time: a delay
            // of 300 ms and a fade of 100 ms would put it at 0.75.
            fade->setKeyValueAt(double(kInkFadeDelayMs) / (kInkFadeDelayMs + kInkFadeMs), 1.0);
            fade->setKeyValueAt(1.0, 0.0);
        } else {
            fade->setDuration(kInkFadeMs);
            fade->setStartValue(0.0);
            fade->setEndValue(1.0);
        }
        // Kept on the view so that the next call can find the running fade. The finished handler
        // clears it, because the animation deletes itself and the plain pointer would then dangle.
        view->setProperty("inkFade", QVariant::fromValue<QObject *>(fade));
        QPointer<QWidget> target(view);
        connect(fade, &QPropertyAnimation::finished, this, [this, target, hide] {
            if (!target) return;
            target->setProperty("inkFade", QVariant());
            setViewHidden(target, hide);
            // The effect comes off after the visibility is set; the other way round, a view that
            // has faded out would flash up at full opacity.
            target->setGraphicsEffect(nullptr);
        });
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

// ---- menu and look-ups ---------------------------------------------------------------------------

QList<QAction *> QYLAnnotToolbarController::menuItemsWhenHideToolBar(QObject *parent)
{
    QList<QAction *> items;
    QPointer<QYLAnnotationEditor> editor = m_editor;
    for (QWidget *view : toolbarButtons()) {
        switch (tagOf(view)) {
        case kCommentTag:
            items << new BBMenuItem(QStringLiteral("Note & Comments..."), [editor] { if (editor) editor->addCommentAnnotation(); }, parent);
            break;
        case kPlayTag:
            items << new BBMenuItem(QStringLiteral("Play"), [editor] { if (editor) editor->playAudio(); }, parent);
            break;
        case kEditTag:
            items << new BBMenuItem(QStringLiteral("Edit..."), [editor] { if (editor) editor->showEdit(); }, parent);
            break;
        case kAppearanceTag:
            items << new BBMenuItem(QStringLiteral("Appearance..."), [editor] { if (editor) editor->showProperties(); }, parent);
            break;
        default:
            break;
        }
    }
    return items;
}

// Gives the first button with the tag, passing over views that aren't buttons, such as the play
// time label. The result is null until the bar is loaded.
QAbstractButton *QYLAnnotToolbarController::findToolbarButtonWithTag(int tag)
{
    if (!m_view) return nullptr;
    for (QWidget *view : toolbarButtons())
        if (tagOf(view) == tag)
            if (auto *button = qobject_cast<QAbstractButton *>(view)) return button;
    return nullptr;
}

int QYLAnnotToolbarController::getAnnotType() const
{
    const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation();
    // 0 is also the tag of the Line tool, so the result alone doesn't tell a missing annotation
    // from a line.
    if (!annotation) return 0;
    // The subtype gives a first tag, and the tests below refine it where tools share a subtype: a
    // custom stamp goes from 16 to 17, a call-out from 4 to 15 and a highlighter from 3 to 20.
    int tag = QYLAnnotButtonManagerControler::annotTypeFromSubtype(annotation->subtypeName());
    if (tag == 16)
        if (auto *stamp = qobject_cast<QYLStampEditor *>(m_editor.data()); stamp && stamp->isCustomStamp()) tag = 17;
    if (tag == 4)
        if (auto *freeText = qobject_cast<QYLFreeTextAnnotationEditor *>(m_editor.data()); freeText && freeText->isCallOut()) tag = 15;
    if (tag == 3 && m_isInkHighlighter) tag = 20;
    return tag;
}

// ---- actions -------------------------------------------------------------------------------------

void QYLAnnotToolbarController::setPopover(QYLPopoverController *popover)
{
    m_popover = popover;
    if (popover) popover->setDelegate(this);
}

namespace {
// Takes the member itself by reference and clears it, so that a popover whose closing is still
// animated isn't dismissed a second time.
void dismissAndClear(QPointer<QYLPopoverController> &popover)
{
    if (popover) popover->dismissPopoverAnimated(true);
    popover = nullptr;
}
}

void QYLAnnotToolbarController::doTapDone(QAbstractButton *)
{
    // The popover is dealt with first, because doDone may end the editor and this bar along with
    // it.
    dismissAndClear(m_popover);
    if (m_editor) m_editor->doDone(nullptr);
}

void QYLAnnotToolbarController::doTapUndo(QAbstractButton *)
{
    if (m_editor) m_editor->doUndo(nullptr);
}

void QYLAnnotToolbarController::doTapRedo(QAbstractButton *)
{
    if (m_editor) m_editor->doRedo(nullptr);
}

void QYLAnnotToolbarController::doComment(QAbstractButton *button)
{
    AnalyticsHelper::trackEvent(QStringLiteral("AccessThreadComments"));
    // An open delete question or picker is closed before the comments come up, so neither stays
    // behind for an annotation the user has moved on from.
    if (m_deleteSheet) m_deleteSheet->dismiss();
    dismissAndClear(m_popover);
    if (m_editor) m_editor->doShowComment(button);
}

void QYLAnnotToolbarController::doEdit(QAbstractButton *)
{
    dismissAndClear(m_popover);
    if (m_editor) m_editor->doEditText(nullptr);
}

void QYLAnnotToolbarController::doEditLink(QAbstractButton *)
{
    // A link editor opens its own editing; with another editor the press is passed to the viewer.
    if (auto *link = qobject_cast<QYLLinkAnnotationEditor *>(m_editor.data())) {
        link->doEditLink(nullptr);
        return;
    }
    if (QYLPDFDocumentController *viewer = delegate()) viewer->annotToolbarDidTapEditLinkButton();
}

void QYLAnnotToolbarController::doCopyLasso(QAbstractButton *)
{
    if (m_editor) m_editor->copyLasso();
}

void QYLAnnotToolbarController::doCutLasso(QAbstractButton *)
{
    if (m_editor) m_editor->cutLasso();
}

void QYLAnnotToolbarController::doPasteLasso(QAbstractButton *)
{
    if (m_editor) m_editor->pasteLasso();
}

void QYLAnnotToolbarController::doInkZoomIn(QAbstractButton *)
{
    if (QYLPDFDocumentController *viewer = delegate()) viewer->annotToolbarDidTapInkZoomIn();
}

void QYLAnnotToolbarController::doInkPalmRest(QAbstractButton *)
{
    if (QYLPDFDocumentController *viewer = delegate()) viewer->annotToolbarDidTapInkPalmRest();
}

// Collects the sections that suit the annotation, with their present values, into a new picker. A
// tablet shows it in a popover, other devices let the viewer present it. The picker reports each
// choice to the appearancePickerViewController methods below, which apply it through changeStyle.
void QYLAnnotToolbarController::showToolbarPicker(QAbstractButton *button)
{
    dismissAndClear(m_popover);
    const std::shared_ptr<QYLPDFAnnotation> annotation = editingAnnotation();
    if (!annotation || !m_editor) return;
    const QString kind = annotation->subtypeName();
    const int type = annotation->type();
    const int state = m_editor->editorState();
    const bool markup = type >= 9 && type <= 12;
    const bool border = annotation->hasBorder();

    // The sections, in order, with the value each hands in (neutral for those left out).
    QList<int> types;
    int height = 440;
    int penStyle = 0;
    if (kind == QLatin1String("Ink") && !m_isInkHighlighter && state == 0) {
        types << 7;
        height = 528;
        bool ok = false;
        // Read in the same way as in buildToolbarButtons, so that the picker marks the style the
        // editor was set to.
        const QVariant remembered = styleValueForKey(QStringLiteral("NormalRealisticInk"), annotation);
        const int value = remembered.isValid() ? int(remembered.toString().trimmed().toDouble(&ok)) : 0;
        penStyle = ok ? value : 0;
    }
    qint64 lineStyle = 0, arrowStyle = 0;
    float width = 2, opacity = 100;
    bool locked = false;
    // An ink and type 27 are given a width below but no choice of line style.
    if (border && kind != QLatin1String("Ink") && type != 27) {
        types << 3;
        height += 88;
        lineStyle = annotation->lineStyleIndex();
    }
    if (border) {
        types << 2;
        height += 88;
        width = float(annotation->borderWidth());
    }
    if (annotation->hasLineEndingStyle()) {
        types << 4;
        height += 88;
        arrowStyle = annotation->endingStyleIndex();
    }
    // Section 0 is offered to markup and to type 1 whether or not they report a border.
    if (border || markup || type == 1) {
        types << 0;
        height += 220;
    }
    if (annotation->hasFillColor()) {
        types << 1;
        height += 220;
    }
    if (annotation->hasOpacity() && !m_isInkHighlighter && !(type == 13 && state == 0)) {
        types << 5;
        height += 132;
        // The annotation holds a fraction and the picker works in percent, so 0.5 is shown as 50.
        opacity = float(annotation->opacity() * 100);
    }
    if (state == 1 && !markup) {
        types << 6;
        height += 88;
        locked = annotation->objectForKey(QStringLiteral("Lock")).toBool();
    }
    // Goes to the picker along with the line style: squares, circles and free texts count as able
    // to take a cloudy border.
    const bool cloudy = kind == QLatin1String("Square") || kind == QLatin1String("Circle") || kind == QLatin1String("FreeText");

    const bool lineColor = types.contains(0);
    const bool fillColor = types.contains(1);
    const QYLColor borderColour = lineColor ? annotation->borderColor() : QYLColor();
    const QYLColor fill = fillColor ? annotation->fillColor() : QYLColor();

    auto *picker = new QYLAppearancePickerViewController(types);
    if (annotation->allowZeroBorder()) picker->allowZeroThickness(true);
    if (m_isInkHighlighter) picker->setLineWidthScale(2);
    // A colour that isn't valid is handed over as a default QColor, which is invalid too, rather
    // than as black.
    picker->setCurrentLineColor(borderColour.isValid() ? borderColour.toQColor() : QColor());
    picker->setCurrentBackgroundColor(fill.isValid() ? fill.toQColor() : QColor());
    picker->highlightCurrentArrowStyle(int(arrowStyle));
    picker->highlightCurrentLineStyle(int(lineStyle), cloudy);
    picker->setLineWidth(width);
    picker->setOpacity(opacity);
    picker->setLockAnnotation(locked);
    picker->setRealisticModeEnable(m_realisticModeEnable);
    picker->setRealisticModeIndex(penStyle);
    // The height starts at 440 and a section adds at least 88, so a single one already reaches the
    // cap: 440 + 88 = 528 becomes 450.
    m_pickerContentSize = QSize(320, qMin(height, 450));
    picker->setDelegate(this);
    m_picker = picker;
    auto *navigation = new QYLNavigationController(picker);

    if (DeviceProfile::current().isTablet()) {
        auto *popover = new QYLPopoverController(navigation);
        popover->setPopoverContentSize(m_pickerContentSize);
        setPopover(popover);
        if (m_view && m_view->isVisible() && button) {
            // The bar's other views stay usable while the picker is open.
            QList<QWidget *> passthrough;
            for (QWidget *view : toolbarButtons())
                if (view != button) passthrough << view;
            for (QWidget *view : { static_cast<QWidget *>(m_moreButton.data()), static_cast<QWidget *>(m_penButton.data()),
                                   static_cast<QWidget *>(m_lassoButton.data()), static_cast<QWidget *>(m_eraserButton.data()) })
                if (view && view != button && !passthrough.contains(view)) passthrough << view;
            popover->setPassthroughViews(passthrough);
            const QRect frame(button->mapTo(m_view.data(), QPoint(0, 0)), button->size());
            popover->presentPopoverFromRect(frame, m_view.data());
        } else {
            // From the edit menu while the bar is hidden: the popover points at the annotation,
            // and the editor hears of its closing (its menu comes back).
            if (!m_editorPopoverDelegate) m_editorPopoverDelegate = std::make_unique<EditorPopoverDelegate>();
            m_editorPopoverDelegate->editor = m_editor;
            // Takes the place of the bar, which setPopover has just made the delegate.
            popover->setDelegate(m_editorPopoverDelegate.get());
            const QRectF onPage = QYLRectFromNumberArray(annotation->objectForKey(QStringLiteral("Rect")));
            // The Rect is in page coordinates and the popover needs the editor's. toAlignedRect
            // rounds outwards, so the whole annotation stays inside the rectangle.
            const QRect rect = m_editor->convertFromPageRect(onPage).toAlignedRect();
            popover->presentPopoverFromRect(rect, m_editor.data());
        }
        return;
    }
    QYLPDFDocumentController *presenter = delegate();
    // Without a viewer nobody can present the picker, and the navigation controller, which has
    // been handed to no one, is deleted here.
    if (!presenter) {
        delete navigation;
        return;
    }
    // There is no popover here whose closing could be reported, so the picker itself tells the
    // editor to bring its menu back.
    QPointer<QYLAnnotationEditor> editor = m_editor;
    picker->setDidHidePickerAppearanceController([editor] {
        if (editor) editor->showMenuIfNeed();
    });
    presenter->annotToolbarControllerPresentViewController(navigation);
}

// ---- appearance changes ---------------------------------------------------------------------------

void QYLAnnotToolbarController::changeStyle(const std::function<void(const std::shared_ptr<QYLPDFAnnotation> &)> &apply)
{
    if (!m_editor) return;
    const std::shared_ptr<QYLPDFAnnotation> before = m_editor->annotation();
    bool committed = false;
    if (before && !before->isEmpty() && m_needAskCreateNew && m_editor->shouldCreateNewAnnot()) {
        m_editor->createNewAnnot();
        committed = true;
    }
    // Fetched again, because after createNewAnnot the editor may hold another annotation than the
    // one in before.
    if (const std::shared_ptr<QYLPDFAnnotation> annotation = m_editor->annotation()) apply(annotation);
    if (!committed) toolbarDidChangeAnnotData();
}

// This and the apply methods below share one pattern: inside changeStyle the value goes to the
// tool's record first and then to the annotation. Being inside matters, since the record is
// written for the annotation the editor holds after a possible createNewAnnot.
void QYLAnnotToolbarController::applyBorderStyle(qint64 index)
{
    changeStyle([&](const std::shared_ptr<QYLPDFAnnotation> &a) {
        setStyleValue(index, QStringLiteral("BorderStyle"));
        a->applyBorderStyle(index);
    });
}

void QYLAnnotToolbarController::applyLineEndingStyle(qint64 index)
{
    changeStyle([&](const std::shared_ptr<QYLPDFAnnotation> &a) {
        setStyleValue(index, QStringLiteral("LineEnding"));
        a->applyLineEndingStyle(index);
    });
}

void QYLAnnotToolbarController::applyBorderThickness(double points)
{
    changeStyle([&](const std::shared_ptr<QYLPDFAnnotation> &a) {
        setStyleValue(float(points), QStringLiteral("BorderThickness"));
        a->applyBorderThickness(points);
    });
}

void QYLAnnotToolbarController::applyOpacity(double percent)
{
    changeStyle([&](const std::shared_ptr<QYLPDFAnnotation> &a) {
        // The record and the annotation both take the percentage, 50 and not 0.5, so
        // restorePrevSelectedValue can pass the stored value on as it is.
        setStyleValue(float(percent), QStringLiteral("AnnotOpacityKey"));
        a->applyOpacity(percent);
    });
}

void QYLAnnotToolbarController::applyBorderColor(const QYLColor &color)
{
    changeStyle([&](const std::shared_ptr<QYLPDFAnnotation> &a) {
        // Stored as an archived byte array, the one form storedColor accepts when the style is
        // restored.
        setStyleValue(QYLArchivedColor::archivedColor(color), QStringLiteral("BorderColor"));
        a->applyBorderColor(color);
        // The swatch is painted from what the annotation reports afterwards, not from the colour
        // that was asked for.
        createAnnotPropertiesButton(a->borderColor());
    });
}

void QYLAnnotToolbarController::applyFillColor(const QYLColor &color)
{
    changeStyle([&](const std::shared_ptr<QYLPDFAnnotation> &a) {
        setStyleValue(QYLArchivedColor::archivedColor(color), QStringLiteral("FillColor"));
        a->applyFillColor(color);
    });
}

void QYLAnnotToolbarController::appearancePickerViewControllerdidSelectColor(const QColor &color, int type)
{
    // A type other than 0 and 1 sets no colour but still runs changeStyle, so it can begin a new
    // annotation or report a change to the editor.
    if (type == 0) applyBorderColor(QYLColor::fromQColor(color));
    else if (type == 1) applyFillColor(QYLColor::fromQColor(color));
    else changeStyle([](const std::shared_ptr<QYLPDFAnnotation> &) {});
}

void QYLAnnotToolbarController::appearancePickerViewControllerdidSelectLineWidth(float points) { applyBorderThickness(points); }
void QYLAnnotToolbarController::appearancePickerViewControllerdidSelectLineStyle(int index) { applyBorderStyle(index); }
void QYLAnnotToolbarController::appearancePickerViewControllerdidSelectArrowStyle(int index) { applyLineEndingStyle(index); }
void QYLAnnotToolbarController::appearancePickerViewControllerdidSelectOpacity(float percent) { applyOpacity(percent); }

void QYLAnnotToolbarController::appearancePickerViewControllerdidLockAnnotation(bool)
{
    // The editor toggles the lock; the switch's value is not consulted.
    if (m_editor) m_editor->doLockAnnotation();
}

void QYLAnnotToolbarController::appearancePickerViewControllerdidChangeRealisticMode(int index) { doRealisticInk(index); }

void QYLAnnotToolbarController::EditorPopoverDelegate::popoverControllerDidDismissPopover(QYLPopoverController *)
{
    if (editor) editor->showMenuIfNeed();
}

void QYLAnnotToolbarController::toolbarDidChangeAnnotData()
{
    if (m_editor) m_editor->didUpdateAnnotationProperties();
}

// Any index but 0 turns realistic ink on. The index itself is remembered as well, and as with the
// other styles only while the annotation is new.
void QYLAnnotToolbarController::doRealisticInk(int index)
{
    if (auto *ink = qobject_cast<QYLInkAnnotationEditor *>(m_editor.data())) ink->setRealisticMode(index != 0);
    applyNormalRealisticInkSegmentIndex(index);
}

void QYLAnnotToolbarController::applyNormalRealisticInkSegmentIndex(int index)
{
    setStyleValue(index, QStringLiteral("NormalRealisticInk"));
}

// The check mark stands for a sound that is playing: a checked button stops it, an unchecked one
// starts it. The mark is set only if doPlaySound reports a start, so a sound that doesn't start
// leaves the play image showing.
void QYLAnnotToolbarController::doPlay(QAbstractButton *button)
{
    if (!button) return;
    // The editor's calls may cost the button its life, so it is reached only through the guard
    // afterwards.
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

// Asks before deleting: only the sheet's Delete entry reaches the editor, so Cancel leaves the
// annotation alone.
void QYLAnnotToolbarController::doDelete(QAbstractButton *button)
{
    if (m_deleteSheet) m_deleteSheet->dismiss();
    auto *sheet = new QYLActionSheet(QYLLocalized("Do you want to delete this annotation?"), QYLLocalized("Cancel"));
    sheet->setObjectName(QStringLiteral("DeleteAnnotationSheet"));
    // The entry holds the editor and not the bar, so the answer still works if the bar has gone in
    // the meantime.
    QPointer<QYLAnnotationEditor> editor = m_editor;
    sheet->addButtonWithTitle(QYLLocalized("Delete"), QImage(), [editor] {
        if (editor) editor->doDelete(nullptr);
    });
    m_deleteSheet = sheet;
    // Without a button the sheet is placed by the editor instead. It points at its anchor only on
    // a tablet and only if the anchor is visible.
    QWidget *anchor = button ? static_cast<QWidget *>(button) : static_cast<QWidget *>(m_editor.data());
    if (DeviceProfile::current().isTablet() && anchor && anchor->isVisible())
        sheet->presentFromPinView(anchor, anchor->window(), true);
    else if (QWidget *in = anchor ? anchor->window() : nullptr)
        sheet->showInView(m_view && m_view->parentWidget() ? m_view->parentWidget() : in);
    if (!sheet->parentWidget() && !sheet->popoverController()) {
        // Nowhere to show it: nothing is asked and nothing deleted.
        delete sheet;
    }
}

void QYLAnnotToolbarController::updatePlayTime(double seconds)
{
    // NaN, infinite and negative times show as 00:00; the test comes before the cast, which isn't
    // defined for them all.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    // Fractions are cut and hours run on in minutes: 125.9 gives 02:05 and 3600 gives 60:00.
    const int whole = int(seconds);
    m_playTimeText = QString::asprintf("%02d:%02d", whole / 60, whole % 60);
    if (m_playTime) m_playTime->setText(m_playTimeText);
}


// ---- remembered tool styles ---------------------------------------------------------------------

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

// An invalid result can mean a missing record or a missing key, so callers have to test it before
// they convert it.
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
    // The whole record is read, changed and written back, so the tool's other styles survive. A
    // stored value that isn't a dictionary is replaced by a new one.
    QVariantMap record = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    record.insert(key, value);
    defaults.setObject(name, record);
}

// The form the apply methods use. It writes only while the annotation is new, so restyling an
// existing annotation doesn't change what the tool starts with next time.
void QYLAnnotToolbarController::setStyleValue(const QVariant &value, const QString &key)
{
    if (!m_editor || !m_editor->isNew() || !m_editor->annotation()) return;
    setStyleValue(value, key, m_editor->annotation());
}

namespace {
// Stored scalars come back as numbers or as their text.
bool storedNumber(const QVariant &v, double *out)
{
    // The result is written only on success, so a caller's starting value survives a missing,
    // unreadable or infinite one.
    if (!v.isValid()) return false;
    bool ok = false;
    const double d = v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    if (!ok || !std::isfinite(d)) return false;
    *out = d;
    return true;
}

// A missing or unreadable index becomes 0, and fractions are cut.
qint64 storedIndex(const QVariant &v)
{
    double d = 0;
    return storedNumber(v, &d) ? qint64(d) : 0;
}

bool storedColor(const QVariant &v, QYLColor *color)
{
    // Anything but a byte array is refused before the archive is read, and the caller then keeps
    // the annotation's own colour.
    if (v.typeId() != QMetaType::QByteArray) return false;
    return QYLArchivedColor::colorFromArchive(v.toByteArray(), color);
}
}

// Gives the annotation the style last used with its tool, after asking it which properties it has.
// A width, colour or opacity that is missing or unreadable leaves the annotation as it is, while
// the border style and the line ending fall back to index 0.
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
    // Markup needn't report a border, so its colour is restored here as well; if it does report
    // one, the same colour is applied a second time. Type 1 is handled likewise at the end.
    if (type >= 9 && type <= 12) restoreBorderColor();
    if (annotation->hasOpacity()) {
        double opacity = 0;
        // A stored opacity of 0 is ignored, so that a new annotation doesn't start out invisible.
        if (storedNumber(value("AnnotOpacityKey"), &opacity) && opacity > 0) annotation->applyOpacity(opacity);
    }
    if (type == 1) restoreBorderColor();
}

