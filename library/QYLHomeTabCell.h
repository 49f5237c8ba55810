#pragma once
// The cells of the home tab strip and of the edit command pad: an icon tinted off-white
// (orange while selected) over a title. A cell is a checkable button whose checked state is
// its selection; a click does not toggle it (its strip or pad decides). A disabled cell is
// gray, takes no clicks and ignores selection changes. The phone cells draw a hairline at
// their right edge; the two command cells a dark background while selected or pressed.
#include <QAbstractButton>
#include <QColor>
#include <QImage>

class QLabel;
class QScrollArea;

// Makes `area` the clear, unscrolled holder of `content`, which lays out the cells by hand; the
// owner's background shows through both.
void setupClearCellStrip(QScrollArea *area, QWidget *content);

class QYLHomeTabCell : public QAbstractButton {
    Q_OBJECT
public:
    static QColor offWhite() { return QColor(255, 253, 250); }
    static QColor orange() { return QColor(255, 133, 0); }
    static QColor disabledGray() { return QColor(128, 128, 128); }
    // A named image drawn by the project (SVG, else PNG) at 24 x 24 points, twice as dense.
    static QImage templateImageNamed(const QString &name);
    // The image's shape filled with `color` (its alpha kept).
    static QImage tinted(const QImage &image, const QColor &color);

    explicit QYLHomeTabCell(QWidget *parent = nullptr);

    QLabel *imageView() const { return m_imageView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    QWidget *separator() const { return m_separator; }
    QImage image() const { return m_image; }
    QString title() const;

    // The template image and the title the cell shows.
    void setImage(const QImage &image);
    void setTitle(const QString &title);
    bool isCellEnabled() const { return m_enabled; }
    // Stores the flag, turns input on or off and colours image and title (gray when off).
    void setEnabled(bool enabled);
    bool isSelected() const { return isChecked(); }
    // Ignored by a disabled cell.
    void setSelected(bool selected);
    // Clears the image and the title.
    void prepareForReuse();
    // The colour image and title are drawn in now.
    QColor tintColor() const { return m_tint; }

protected:
    void nextCheckState() override {}
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    virtual void layoutSubviews();
    // The background while selected or pressed (invalid: none).
    virtual QColor selectedBackground() const { return QColor(); }
    void setTitleFontSize(int pixels);
    void applyTint(const QColor &color);

    QLabel *m_imageView;
    QLabel *m_titleLabel;
    QWidget *m_separator;
    int m_titleHeight = 25;
    int m_titlePixels = 12;

private:
    QImage m_image;
    QColor m_tint;
    bool m_enabled = true;
};

class QYLHomeTabPadCell : public QYLHomeTabCell {
    Q_OBJECT
public:
    explicit QYLHomeTabPadCell(QWidget *parent = nullptr);
};

class QYLHomeTabPhoneCell : public QYLHomeTabCell {
    Q_OBJECT
public:
    explicit QYLHomeTabPhoneCell(QWidget *parent = nullptr);

protected:
    void layoutSubviews() override;
};

class QYLCommandPadCell : public QYLHomeTabCell {
    Q_OBJECT
public:
    explicit QYLCommandPadCell(QWidget *parent = nullptr);

protected:
    void layoutSubviews() override;
    QColor selectedBackground() const override { return QColor(37, 37, 37); }
};

class QYLCommandPhoneCell : public QYLHomeTabPhoneCell {
    Q_OBJECT
public:
    explicit QYLCommandPhoneCell(QWidget *parent = nullptr) : QYLHomeTabPhoneCell(parent) {}

protected:
    QColor selectedBackground() const override { return QColor(37, 37, 37); }
};
