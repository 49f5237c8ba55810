/*
 * Hands out the house fonts and colours and manages how bars look. Bar styling has two separate
 * paths. The apply methods without an argument only fill in two shared records, which a mutex
 * guards and which are read back as copies. Those taking a widget put a style sheet on that one
 * bar at once and leave the records alone. Neither path triggers the other.
 */
#include "widgets/SGTheme.h"
#include "widgets/QYLWidgetSupport.h"
#include "platform/AppPaths.h"
#include <QFile>
#include <QMutex>
#include <QToolBar>
#include <QWidget>

namespace {
QFont font(const char *name, qreal size) { return QYLWidgetSupport::fontNamed(QString::fromLatin1(name), size); }

// One mutex guards both records below. Their accessors return bare references and do not lock, so
// the caller must hold it for as long as it uses the reference.
QMutex &appearanceMutex()
{
    static QMutex m;
    return m;
}
SGTheme::BarAppearance &toolbarDefaults()
{
    static SGTheme::BarAppearance a;
    return a;
}
SGTheme::BarAppearance &navigationDefaults()
{
    static SGTheme::BarAppearance a;
    return a;
}
}

// Function-local statics are made once, under the compiler's run-once guard.
const QFont &SGTheme::textFontSizeLarge() { static const QFont f = font("HelveticaNeue-Light", 20); return f; }
// Fonts returned by reference keep the family chosen on first use; the rest resolve the name again
// on each call.
const QFont &SGTheme::textFontSizeMedium() { static const QFont f = font("HelveticaNeue-Light", 18); return f; }
const QFont &SGTheme::textFontSizeNormal() { static const QFont f = font("HelveticaNeue-Light", 15); return f; }
QFont SGTheme::textFontSizeSmall() { return font("HelveticaNeue-Light", 14); }
QFont SGTheme::textFontSizeExtraSmall() { return font("HelveticaNeue-Light", 11); }
QFont SGTheme::textFontItalicSizeExtraSmall() { return font("HelveticaNeue-LightItalic", 11); }
// These names carry no style part, so fontNamed gives them normal weight. They are heavier than
// the Light fonts above, but not bold.
QFont SGTheme::textFontBoldSizeLarge() { return font("HelveticaNeue", 20); }
QFont SGTheme::textFontBoldSizeMedium() { return font("HelveticaNeue", 16); }
const QFont &SGTheme::textFontBoldSizeNormal() { static const QFont f = font("HelveticaNeue", 15); return f; }
QFont SGTheme::textFontBoldSizeSmall() { return font("HelveticaNeue", 14); }
QFont SGTheme::textFontBoldSizeExtraSmall() { return font("HelveticaNeue", 12); }
// The heaviest weight used here is Medium.
QFont SGTheme::textFontExtraBoldSizeLarge() { return font("HelveticaNeue-Medium", 22); }
QFont SGTheme::textFontExtraBoldSizeMedium() { return font("HelveticaNeue-Medium", 16); }
const QFont &SGTheme::textFontExtraBoldSizeNormal() { static const QFont f = font("HelveticaNeue-Medium", 15); return f; }
QFont SGTheme::textFontExtraBoldSizeSmall() { return font("HelveticaNeue-Medium", 14); }
// The Condensed fonts ask for the same Medium face as the ExtraBold ones, so only the sizes tell
// them apart.
QFont SGTheme::textFontCondensedSizeLarge() { return font("HelveticaNeue-Medium", 18); }
const QFont &SGTheme::textFontCondensedSizeMedium() { static const QFont f = font("HelveticaNeue-Medium", 15); return f; }
QFont SGTheme::textFontCondensedSizeNormal() { return font("HelveticaNeue-Medium", 14); }
QFont SGTheme::textFontCondensedSizeSmall() { return font("HelveticaNeue-Medium", 12); }

const QColor &SGTheme::backgroundColorLight() { static const QColor c(255, 255, 255); return c; }
const QColor &SGTheme::backgroundColorDark() { static const QColor c(33, 45, 60); return c; }
const QColor &SGTheme::textColorPrimary() { static const QColor c(49, 49, 49); return c; }
const QColor &SGTheme::textColorSecondary() { static const QColor c(149, 149, 149); return c; }
QColor SGTheme::textColorOverdue() { return QColor(255, 45, 85); }
QColor SGTheme::textColorApp() { return QColor(0, 122, 255); }
QColor SGTheme::textColorScheduled() { return textColorApp(); }
QColor SGTheme::statusBarColor() { return QColor(40, 40, 40); }
QColor SGTheme::tableSeparatorColor() { return QColor(217, 217, 217); }

SGTheme::BarAppearance SGTheme::toolbarAppearance()
{
    QMutexLocker l(&appearanceMutex());
    // The copy is made before the lock is released, so the caller can read it without locking. It
    // does not follow later apply calls.
    return toolbarDefaults();
}

SGTheme::BarAppearance SGTheme::navigationBarAppearance()
{
    QMutexLocker l(&appearanceMutex());
    return navigationDefaults();
}

QString SGTheme::barImagePath(const QString &imageName)
{
    return AppPaths::resource(QStringLiteral("images/%1.png").arg(imageName));
}

bool SGTheme::styleBarWithImage(QWidget *bar, const QString &imageName, const QMargins &insets, bool stretchable)
{
    if (!bar) return false;
    const QString path = barImagePath(imageName);
    // Checked before the bar is touched, so a missing image leaves any earlier style sheet in
    // place.
    if (!QFile::exists(path)) return false;
    // The class name serves as the rule's selector, which keeps the image off child widgets of
    // unrelated classes.
    const QString cls = QString::fromLatin1(bar->metaObject()->className());
    QString rule;
    // Style sheets order the sides top, right, bottom, left, while QMargins takes left, top,
    // right, bottom. QMargins(8, 0, 8, 0) therefore becomes "0 8 0 8": the 8 pixels at each end
    // keep their width and the middle stretches. The border widths must repeat the same numbers to
    // make room for those ends. Without caps the whole picture is scaled.
    if (stretchable)
        rule = QStringLiteral("%1 { border-image: url(%2) %3 %4 %5 %6 stretch stretch; border-width: %3px %4px %5px %6px; }")
                   .arg(cls, path)
                   .arg(insets.top()).arg(insets.right()).arg(insets.bottom()).arg(insets.left());
    else
        rule = QStringLiteral("%1 { border-image: url(%2) 0 0 0 0 stretch stretch; }").arg(cls, path);
    // Replaces whatever style sheet the bar had before.
    bar->setStyleSheet(rule);
    return true;
}

// Only records the defaults; no bar is restyled or repainted. `emptyShadowImage` is left alone, so
// a value set by applyNavBarStyle() survives.
void SGTheme::applyToolbarStyle()
{
    QMutexLocker l(&appearanceMutex());
    BarAppearance &a = toolbarDefaults();
    a.backgroundImage = QStringLiteral("toolbar");
    a.landscapePhoneImage = QStringLiteral("toolbar");
    a.stretchable = false;
    a.capInsets = {};
}

void SGTheme::applyToolbarStyle(QToolBar *toolbar)
{
    // The result is dropped: with a null bar or a missing image nothing changes and the caller is
    // not told.
    styleBarWithImage(toolbar, QStringLiteral("toolbar_top_dark_pulpe"), QMargins(8, 0, 8, 0), true);
}

void SGTheme::applyNavBarStyle()
{
    QMutexLocker l(&appearanceMutex());
    BarAppearance &n = navigationDefaults();
    n.backgroundImage = QStringLiteral("toolbar_top");
    n.landscapePhoneImage = QStringLiteral("toolbar_top_landsc_iphone");
    n.capInsets = QMargins(2, 0, 2, 0);
    n.stretchable = true;
    n.emptyShadowImage = true;
    n.titleFont = textFontExtraBoldSizeMedium();
    n.titleColor = Qt::black;
    n.hasTitleStyle = true;
    // Also changes the tool bar record, through the reference because the lock is already held.
    // Calling toolbarAppearance() here would deadlock, since a QMutex is not recursive by default.
    toolbarDefaults().emptyShadowImage = true;
    // Bar button item backgrounds belong to systems before version 7: not applied.
}

// Scales the whole image without caps, whereas the shared record for the same image asks for 2
// pixel caps at the left and right.
void SGTheme::applyNavBarStyle(QWidget *navigationBar)
{
    styleBarWithImage(navigationBar, QStringLiteral("toolbar_top"), {}, false);
}

// Leaves the title fields as they are: after applyNavBarStyle() the black title stays, and if
// called alone `hasTitleStyle` remains false.
void SGTheme::applyNavBarStyleDark()
{
    QMutexLocker l(&appearanceMutex());
    BarAppearance &n = navigationDefaults();
    n.backgroundImage = QStringLiteral("toolbar_top_dark_pulpe");
    n.landscapePhoneImage = QStringLiteral("toolbar_top_dark_pulpe_landsc_iphone");
    n.capInsets = QMargins(8, 0, 8, 0);
    n.stretchable = true;
    n.emptyShadowImage = true;
}

void SGTheme::applyNavBarStyleDark(QWidget *navigationBar)
{
    // Same image and caps as the single tool bar style, so both kinds of bar match.
    styleBarWithImage(navigationBar, QStringLiteral("toolbar_top_dark_pulpe"), QMargins(8, 0, 8, 0), true);
}
