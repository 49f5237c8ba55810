#pragma once
// The house style: fonts and colours, and the bar images applied to tool bars and
// navigation bars. Fonts and colours marked "once" are made on first use and the same
// object is answered afterwards; the others are made on every call.
// Bar images are resources "images/<name>.png"; a missing image leaves the bar's own look.
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>

class QToolBar;
class QWidget;

class SGTheme {
public:
    static const QFont &textFontSizeLarge();          // once
    static const QFont &textFontSizeMedium();         // once
    static const QFont &textFontSizeNormal();         // once
    static QFont textFontSizeSmall();
    static QFont textFontSizeExtraSmall();
    static QFont textFontItalicSizeExtraSmall();
    static QFont textFontBoldSizeLarge();
    static QFont textFontBoldSizeMedium();
    static const QFont &textFontBoldSizeNormal();     // once
    static QFont textFontBoldSizeSmall();
    static QFont textFontBoldSizeExtraSmall();
    static QFont textFontExtraBoldSizeLarge();
    static QFont textFontExtraBoldSizeMedium();
    static const QFont &textFontExtraBoldSizeNormal();   // once
    static QFont textFontExtraBoldSizeSmall();
    static QFont textFontCondensedSizeLarge();
    static const QFont &textFontCondensedSizeMedium();   // once
    static QFont textFontCondensedSizeNormal();
    static QFont textFontCondensedSizeSmall();

    static const QColor &backgroundColorLight();   // once
    static const QColor &backgroundColorDark();    // once
    static const QColor &textColorPrimary();       // once
    static const QColor &textColorSecondary();     // once
    static QColor textColorOverdue();
    static QColor textColorApp();
    static QColor textColorScheduled();
    static QColor statusBarColor();
    static QColor tableSeparatorColor();
    // The frame's accent and tint colour.
    static QColor accentColor() { return QColor(255, 133, 0); }

    // Bar appearance defaults, as set by the apply operations below and read by the bars
    // of this toolkit (and the navigation bars of the screens) when they paint.
    struct BarAppearance {
        QString backgroundImage;            // default metrics
        QString landscapePhoneImage;        // landscape phone metrics
        QMargins capInsets;                 // stretchable margins; empty: not stretchable
        bool stretchable = false;
        bool emptyShadowImage = false;
        QFont titleFont;
        QColor titleColor;
        bool hasTitleStyle = false;
    };
    static BarAppearance toolbarAppearance();
    static BarAppearance navigationBarAppearance();

    static void applyToolbarStyle();
    static void applyToolbarStyle(QToolBar *toolbar);
    static void applyNavBarStyle();
    static void applyNavBarStyle(QWidget *navigationBar);
    static void applyNavBarStyleDark();
    static void applyNavBarStyleDark(QWidget *navigationBar);
    static void applyColor() {}

    // Styles one bar with an image resource: stretched with the cap insets, or scaled
    // when not stretchable. Answers false when the image is missing.
    static bool styleBarWithImage(QWidget *bar, const QString &imageName, const QMargins &capInsets, bool stretchable);
    static QString barImagePath(const QString &imageName);
};
