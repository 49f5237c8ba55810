#pragma once
// The appearance picker: one column of sections, one per appearance type handed in, where
// the user sets the line and fill colours, line thickness, line style, line ending, opacity,
// pen style and lock of the annotation being edited. It never touches the annotation: each
// change goes at once to its delegate, which applies it.
//
// It is the root of a navigation controller: that bar shows its title (and on a phone its
// "Done"), and "More" of a colour section pushes the full-colour screen onto it. Shown on its
// own, the picker draws a bar of its own.
//
// Recent colours: "RecentLineColors" and "RecentBackgroundColors" in the user defaults, six-digit
// hex texts, newest first, at most 11. A transparent colour (no fill) keeps its place and its
// "✕" button while the picker is open but is not written: a list with nothing else to write is
// not stored at all.
//
// Types: 0 line colour, 1 fill colour, 2 thickness, 3 line style, 4 line ending, 5 opacity,
// 6 lock, 7 pen style; any other number gives one empty row without a header.
#include <QAbstractButton>
#include <QColor>
#include <QHash>
#include <QStringList>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class QColorDialog;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;
class QYLSegmentedControl;
class QYLSwitch;

// What the picker tells its owner. Every operation does nothing unless overridden.
class QYLAppearancePickerViewControllerDelegate {
public:
    virtual ~QYLAppearancePickerViewControllerDelegate() = default;
    virtual void appearancePickerViewControllerdidSelectColor(const QColor &, int /*type*/) {}
    virtual void appearancePickerViewControllerdidSelectLineWidth(float /*points*/) {}
    virtual void appearancePickerViewControllerdidSelectLineStyle(int /*position*/) {}
    virtual void appearancePickerViewControllerdidSelectArrowStyle(int /*style*/) {}
    virtual void appearancePickerViewControllerdidSelectOpacity(float /*percent*/) {}
    virtual void appearancePickerViewControllerdidLockAnnotation(bool /*locked*/) {}
    virtual void appearancePickerViewControllerdidChangeRealisticMode(int /*segment*/) {}
};

// A style, line ending or opacity button: an image or a plain fill, with a border the
// picker sets to mark the current choice.
class QYLAppearanceStyleButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit QYLAppearanceStyleButton(QWidget *parent = nullptr);
    void setImage(const QImage &image) { m_image = image; update(); }
    QImage image() const { return m_image; }
    void setFill(const QColor &fill) { m_fill = fill; update(); }
    QColor fill() const { return m_fill; }
    void setBorder(const QColor &color, qreal width);
    QColor borderColor() const { return m_borderColor; }
    qreal borderWidth() const { return m_borderWidth; }
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius) { m_cornerRadius = radius; update(); }
    // A title drawn in red over the fill ("✕" on a no-fill button).
    void setTitle(const QString &title) { m_title = title; update(); }
    QString title() const { return m_title; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_image;
    QColor m_fill = Qt::transparent;
    QColor m_borderColor = Qt::transparent;
    qreal m_borderWidth = 0;
    qreal m_cornerRadius = 0;
    QString m_title;
};

class QYLAppearancePickerViewController;

// The full-colour screen pushed by "More": the platform's colour dialog, embedded, starting on
// the given colour, with "Save" in the navigation bar. Save hands the colour to the picker and
// goes back; leaving any other way keeps nothing.
class QYLAppearanceColorViewController : public QWidget {
    Q_OBJECT
public:
    QYLAppearanceColorViewController(QYLAppearancePickerViewController *picker, const QColor &color, int type,
                                     QWidget *parent = nullptr);
    QColorDialog *colorDialog() const { return m_dialog; }
    QColor currentColor() const;
    // "Save" of the navigation bar.
    void save();

private:
    QPointer<QYLAppearancePickerViewController> m_picker;
    QColorDialog *m_dialog = nullptr;
};

class QYLAppearancePickerViewController : public QWidget {
    Q_OBJECT
public:
    explicit QYLAppearancePickerViewController(const QList<int> &appearanceTypes, QWidget *parent = nullptr);
    ~QYLAppearancePickerViewController() override;

    // Set-up, in the order the toolbar calls it.
    void allowZeroThickness(bool allow);
    void setLineWidthScale(float scale) { m_lineWidthScale = scale; updateThicknessLabel(); }
    float lineWidthScale() const { return m_lineWidthScale; }
    // The annotation's colour on the first recent button of the section ("✕" when it is
    // transparent); an invalid colour changes nothing, and the stored list is not touched.
    void setCurrentLineColor(const QColor &color);
    void setCurrentBackgroundColor(const QColor &color);
    void highlightCurrentArrowStyle(int index);
    void highlightCurrentLineStyle(int index, bool allowCloudStyle);
    void setLineWidth(float width);
    void setOpacity(float percent);
    void setLockAnnotation(bool locked);
    void setRealisticModeEnable(bool enable);
    void setRealisticModeIndex(int index);
    void setDelegate(QYLAppearancePickerViewControllerDelegate *delegate) { m_delegate = delegate; }
    QYLAppearancePickerViewControllerDelegate *delegate() const { return m_delegate; }
    void setDidHidePickerAppearanceController(std::function<void()> closure) { m_didHide = std::move(closure); }
    const std::function<void()> &didHidePickerAppearanceController() const { return m_didHide; }

    // Control actions.
    void thicknessChanged(QSlider *slider);
    void chooseLineStyle(QAbstractButton *button);
    void chooseArrowStyle(QAbstractButton *button);
    void chooseTransparency(QAbstractButton *button);
    void transparencyChanged(QSlider *slider);
    void lockAnnotation(QYLSwitch *sw);
    void doRealisticInk(QYLSegmentedControl *control);
    // The phone's "Done": closes the picker (the navigation controller it is the root of, as
    // it was presented), then runs the closure.
    void doDone();

    // Colours.
    static QList<QColor> standardColor();
    static QList<QColor> standardBackgroundColor();
    static const QString kRecentLineColorsKey;
    static const QString kRecentBackgroundColorsKey;
    void chooseLineColor(QAbstractButton *button);
    void chooseBackgroundColor(QAbstractButton *button);
    void selectRecentColor(QAbstractButton *button);
    // Moves the colour to the front of the list the key names (any key but "RecentLineColors"
    // names the fill list), rebuilds the strip and stores the list.
    void saveColor(const QColor &color, const QString &key);
    // "More" of the section of type 0 or 1: pushes the full-colour screen.
    void showColorScreen(int type);
    // The colour the full-colour screen starts on: the first recent button's fill of the
    // section being edited.
    QColor colorSelectionControllerSelectedColor() const;
    // The full-colour screen's result.
    void setSelectedColor(const QColor &color);
    int editingColorType() const { return m_editingColorType; }
    QStringList recentLineColors() const { return m_recentLineColors; }
    QStringList recentBackgroundColors() const { return m_recentBackgroundColors; }
    QList<QYLAppearanceStyleButton *> recentLineColorButtons() const { return m_recentLineColorButtons; }
    QList<QYLAppearanceStyleButton *> recentBackgroundColorButtons() const { return m_recentBackgroundColorButtons; }
    QList<QYLAppearanceStyleButton *> forecolorButtons() const { return m_forecolorButtons; }
    QList<QYLAppearanceStyleButton *> backgroundButtons() const { return m_backgroundButtons; }
    QScrollArea *recentLineColorScrollView() const { return m_recentLineColorScrollView; }
    QScrollArea *recentBackgroundColorScrollView() const { return m_recentBackgroundColorScrollView; }
    // The "More" row of a colour section (null for other sections).
    QAbstractButton *moreButton(int section) const;

    // A slider released at a value between its steps (a finger lands anywhere on the track):
    // thickness rounds half away from zero, opacity truncates.
    void releaseThicknessSliderAt(double value);
    void releaseOpacitySliderAt(double value);

    // The 13 widths an index of the thickness slider stands for.
    static const QList<float> &lineWidths();
    // The picker's images, drawn here: "linestyle-solid.png", "linestyle-dash1.png" …
    // "linestyle-dash3.png", "linestyle-cloud.png" and "arrow-style0.png" … "arrow-style3.png".
    static QImage styleImage(const QString &name);
    // Content width W and strip width S of the idiom.
    static int contentWidth();
    static int stripWidth();

    QList<int> appearanceTypes() const { return m_types; }
    int sectionCount() const { return int(m_sections.size()); }
    // The section's header label, nullptr when it has none.
    QLabel *sectionHeader(int section) const;
    QList<int> rowHeights(int section) const;
    QWidget *row(int section, int index) const;

    QSlider *lineThicknessSlider() const { return m_thicknessSlider; }
    QLabel *thicknessLabel() const { return m_thicknessLabel; }
    QList<QYLAppearanceStyleButton *> lineStyleButtons() const { return m_lineStyleButtons; }
    QList<QYLAppearanceStyleButton *> arrowStyleButtons() const { return m_arrowStyleButtons; }
    QList<QYLAppearanceStyleButton *> transparencyButtons() const { return m_transparencyButtons; }
    QSlider *transparencySlider() const { return m_transparencySlider; }
    QLabel *transparencyLabel() const { return m_transparencyLabel; }
    QYLSegmentedControl *realisticSegmentedControl() const { return m_realistic; }
    QYLSwitch *lockSwitch() const { return m_lockSwitch; }
    bool isLock() const { return m_isLock; }
    // The phone's "Done" (none on a tablet): in the navigation bar while the picker is on top
    // of one, else in the picker's own bar.
    QPushButton *doneButton() const;

    static QColor highlightColor();
    static QColor plainBorderColor();

protected:
    bool event(QEvent *event) override;

private:
    struct Section {
        QLabel *header = nullptr;
        QList<QWidget *> rows;
    };
    void customInit();
    QList<QYLAppearanceStyleButton *> addColorButtons();
    QList<QYLAppearanceStyleButton *> addBackgroundColorButtons();
    QYLAppearanceStyleButton *recentColorButtonWithColor(const QColor &color, int type);
    void loadRecentColors(const QString &key, const QColor &fallback);
    void layoutRecentButtons(int type);
    void writeRecentColors(int type);
    QScrollArea *makeRecentStrip();
    // Sets up the navigation bar of the controller the picker sits in, for the screen on top.
    void navigationDidShow(QWidget *top);
    void attachToNavigation();
    QList<QYLAppearanceStyleButton *> addLineStyleButtons();
    QList<QYLAppearanceStyleButton *> addArrowStyleButtons();
    QList<QYLAppearanceStyleButton *> addTransparencyButtons();
    void buildSections();
    QWidget *makeRow(int height);
    void updateThicknessLabel();
    void setThicknessIndex(int index);
    void borderTransparencyButtons(int value);
    // Follows the pen style: under "Write" the opacity row is disabled and reads "N/A".
    void updateOpacityRow();
    int sliderIndex() const;

    QList<int> m_types;
    QList<Section> m_sections;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    float m_lineWidthScale = 1.0f;
    QSlider *m_thicknessSlider = nullptr;
    QLabel *m_thicknessLabel = nullptr;
    QList<QYLAppearanceStyleButton *> m_lineStyleButtons;
    QList<QYLAppearanceStyleButton *> m_arrowStyleButtons;
    QList<QYLAppearanceStyleButton *> m_transparencyButtons;
    QSlider *m_transparencySlider = nullptr;
    QLabel *m_transparencyLabel = nullptr;
    QYLSegmentedControl *m_realistic = nullptr;
    QYLSwitch *m_lockSwitch = nullptr;
    QWidget *m_opacityRow = nullptr;
    QPointer<QPushButton> m_doneButton;
    QWidget *m_ownBar = nullptr;
    QPointer<QObject> m_navigation;
    QList<QYLAppearanceStyleButton *> m_forecolorButtons;
    QList<QYLAppearanceStyleButton *> m_backgroundButtons;
    QStringList m_recentLineColors, m_recentBackgroundColors;
    QList<QYLAppearanceStyleButton *> m_recentLineColorButtons, m_recentBackgroundColorButtons;
    QScrollArea *m_recentLineColorScrollView = nullptr;
    QScrollArea *m_recentBackgroundColorScrollView = nullptr;
    QHash<int, QAbstractButton *> m_moreButtons;
    int m_editingColorType = -1;
    bool m_isLock = false;
    QYLAppearancePickerViewControllerDelegate *m_delegate = nullptr;
    std::function<void()> m_didHide;
};
