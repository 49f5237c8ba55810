/*
 * Keeps the state of one file item and draws it through a QPainter; the cell is a plain QObject,
 * not a widget. Setters change the parts, then mark the layout as stale or emit needsDisplay, and
 * paint runs a pending layout before it draws. Two animations drive the opacity of the checkbox
 * and of the selection background. Static helpers turn names, dates and extensions into what is
 * shown.
 */
#include "library/QYLFileCell.h"
#include "foundation/QYLGlobalState.h"
#include "widgets/QYLNamedImage.h"
#include "widgets/QYLWidgetSupport.h"
#include <QFileInfo>
#include <QPainter>

namespace {
constexpr int kFadeMs = 300;

// One clock shared by all cells; while it is empty, wallClockNow reads the system time.
std::function<std::time_t()> &wallClock()
{
    static std::function<std::time_t()> clock;
    return clock;
}

// strftime returns 0 when the text does not fit the buffer, which gives an empty string here. Day
// and month names follow the C locale, hence the local 8-bit decoding.
QString format(const char *pattern, const std::tm &tm)
{
    char buffer[80];
    const size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
    return QString::fromLocal8Bit(buffer, qsizetype(n));
}
}

QYLFileCell::QYLFileCell(QObject *parent) : QObject(parent)
{
    thumbImageView.image = QImage();
    nameLabel.numberOfLines = 2;
    nameLabel.textColor = QColor(58, 58, 58);
    infoLabel.numberOfLines = 1;
    infoLabel.font = QYLWidgetSupport::fontNamed(QStringLiteral("HelveticaNeue"), 13);
    infoLabel.textColor = QColor(166, 166, 166);
    infoLabel.alignment = Qt::AlignHCenter;
    for (QVariantAnimation *fade : {&m_checkboxFade, &m_selectionFade}) fade->setDuration(kFadeMs);
    connect(&m_checkboxFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (checkboxImageView) checkboxImageView->opacity = v.toReal();
        emit needsDisplay();
    });
    // Runs only when a fade reaches its end: stopping it early emits no finished signal, so an
    // interrupted fade-out does not remove the checkbox from here.
    connect(&m_checkboxFade, &QVariantAnimation::finished, this, [this] {
        if (m_removeCheckboxAtEnd) checkboxImageView.reset();
        m_removeCheckboxAtEnd = false;
        emit needsDisplay();
    });
    connect(&m_selectionFade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_selectionOpacity = v.toReal();
        emit needsDisplay();
    });
}

QYLFileCell::~QYLFileCell() = default;

void QYLFileCell::setWallClock(std::function<std::time_t()> clock) { wallClock() = std::move(clock); }

std::time_t QYLFileCell::wallClockNow() { return wallClock() ? wallClock()() : std::time(nullptr); }

QString QYLFileCell::displayName(const QYLEntityFile &file, bool displayExtension)
{
    const QString name = file.fileName();
    if (file.isDirectory() || displayExtension) return name;
    // A leading dot starts no extension: ".profile" stays whole, while "archive.tar.gz" becomes
    // "archive.tar".
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? name.left(dot) : name;
}

QString QYLFileCell::displayDate(const QDateTime &date, std::time_t now)
{
    const std::time_t when = date.toSecsSinceEpoch();
    std::tm local{};
    localtime_r(&when, &local);
    std::tm today{};
    localtime_r(&now, &today);
    std::tm midnight = today;
    midnight.tm_hour = midnight.tm_min = midnight.tm_sec = 0;
    // -1 lets mktime work out whether daylight saving applies at that moment, which may differ
    // from now.
    midnight.tm_isdst = -1;
    std::tm weekAgo = today;
    // The day may drop below 1; mktime carries it into the month before. On 3 March of a common
    // year, 3 - 7 = -4 becomes 24 February. The time of day is kept, so the limit is a week back
    // from now, not from midnight.
    weekAgo.tm_mday -= 7;
    weekAgo.tm_isdst = -1;
    // The comparison is strict: a file dated exactly at midnight gets the weekday form.
    if (when > std::mktime(&midnight)) return format("Today %H:%M", local);
    if (when > std::mktime(&weekAgo)) return format("%A %H:%M", local);
    if (local.tm_year >= today.tm_year) return format("%b %d %H:%M", local);
    return format("%b %d, %y %H:%M", local);
}

QString QYLFileCell::kindForExtension(const QString &extension)
{
    // Upper case makes the match ignore case, and the prefixes cover whole families: "docx" and
    // "docm" both give "word". The extension must come without its dot, or it ends up as
    // "generic".
    const QString e = extension.toUpper();
    if (e.startsWith(QLatin1String("DOC")) || e.startsWith(QLatin1String("RTF"))) return QStringLiteral("word");
    if (e.startsWith(QLatin1String("XLS"))) return QStringLiteral("excel");
    if (e.startsWith(QLatin1String("PPT"))) return QStringLiteral("ppt");
    if (e == QLatin1String("PAGES")) return QStringLiteral("pages");
    if (e == QLatin1String("NUMBERS")) return QStringLiteral("numbers");
    if (e == QLatin1String("KEY") || e == QLatin1String("KEYNOTE")) return QStringLiteral("keynotes");
    if (e == QLatin1String("ZIP")) return QStringLiteral("zip");
    return QStringLiteral("generic");
}

void QYLFileCell::setFile(const QYLEntityFilePtr &file)
{
    m_file = file;
    nameLabel.text = file ? displayName(*file, QYLGlobalState::shareState().displayFileExt()) : QString();
    // Without a tag the colour, corners and clipping are all reset, so a cell given another file
    // does not keep the last one's tag. A null file also clears the name.
    const bool tagged = file && file->coloredTag().isValid();
    nameLabel.backgroundColor = tagged ? file->coloredTag().toQColor() : QColor();
    nameLabel.cornerRadius = tagged ? 3 : 0;
    nameLabel.clipsToBounds = tagged;
    updateThumbImage();
    updateInfoLabel();
    setNeedsLayout();
}

QColor QYLFileCell::selectedBackgroundColor() const
{
    // The alpha of 0.6 is rounded to a byte: 0.6 * 255 + 0.5 = 153.5, cut to 153.
    return m_editing ? QColor(244, 244, 244) : QColor(255, 133, 0, int(0.6 * 255 + 0.5));
}

QRectF QYLFileCell::checkboxFrame() const
{
    // The unchecked picture gives the size for both states. The box is centred vertically: a
    // 20-high picture in a 60-high cell starts at y = 20.
    const QSizeF size = QYLNamedImage::imageNamed(QStringLiteral("edit_checkbox_default")).deviceIndependentSize();
    return QRectF(5, (m_size.height() - size.height()) / 2, size.width(), size.height());
}

void QYLFileCell::setEditing(bool editing, bool animated)
{
    if (editing == m_editing) return;
    m_editing = editing;
    if (editing) {
        checkboxImageView = QYLCellImage{QYLNamedImage::imageNamed(QStringLiteral("edit_checkbox_default")), checkboxFrame()};
        // Made on the first edit and kept afterwards; layoutSubviews hides it outside edit mode.
        if (!starImageView) starImageView = QYLCellImage{QYLNamedImage::imageNamed(QStringLiteral("favorites_icon")), QRectF()};
        // The selection shows at once in edit mode.
        m_selectionFade.stop();
        m_selectionOpacity = m_selected ? 1 : 0;
        if (animated) fadeCheckbox(0, 1, false);
    } else {
        m_selectionFade.stop();
        m_selectionOpacity = m_selected ? 1 : 0;
        if (animated && checkboxImageView) {
            // Starts from the present opacity, so leaving during a fade-in makes no jump; the
            // checkbox lives on until the finished handler drops it.
            fadeCheckbox(checkboxImageView->opacity, 0, true);
        } else {
            m_checkboxFade.stop();
            checkboxImageView.reset();
        }
    }
    setNeedsLayout();
    emit needsDisplay();
}

void QYLFileCell::fadeCheckbox(qreal from, qreal to, bool removeAtEnd)
{
    m_checkboxFade.stop();
    m_removeCheckboxAtEnd = removeAtEnd;
    // Set at once, so that a repaint before the first animation step already shows the starting
    // value.
    if (checkboxImageView) checkboxImageView->opacity = from;
    m_checkboxFade.setStartValue(from);
    m_checkboxFade.setEndValue(to);
    m_checkboxFade.start();
}

void QYLFileCell::fadeSelection(qreal to)
{
    m_selectionFade.stop();
    // A reversal midway, say at 0.4, runs from there and not from the far end, still over the full
    // duration.
    m_selectionFade.setStartValue(m_selectionOpacity);
    m_selectionFade.setEndValue(to);
    m_selectionFade.start();
}

void QYLFileCell::setSelected(bool selected)
{
    // In edit mode there is no fade and no early return: setting the same value again still
    // refreshes the checkbox picture.
    if (m_editing) {
        m_selected = selected;
        m_selectionOpacity = selected ? 1 : 0;
        if (checkboxImageView) {
            checkboxImageView->image = QYLNamedImage::imageNamed(selected ? QStringLiteral("edit_checkbox_checked")
                                                                          : QStringLiteral("edit_checkbox_default"));
        }
        emit needsDisplay();
        return;
    }
    if (selected == m_selected) return;
    m_selected = selected;
    fadeSelection(selected ? 1 : 0);
}

void QYLFileCell::setAccessoryView(const QYLCellAccessoryPtr &accessory)
{
    if (accessory == m_accessory) return;
    m_accessory = accessory;
    setNeedsLayout();
}

void QYLFileCell::setBounds(const QSizeF &size)
{
    if (size == m_size) return;
    m_size = size;
    setNeedsLayout();
}

void QYLFileCell::layoutIfNeeded()
{
    if (!m_needsLayout) return;
    // Lowered before the layout runs, so that a request made during it is kept for the next round.
    m_needsLayout = false;
    layoutSubviews();
}

void QYLFileCell::layoutSubviews()
{
    m_contentFrame = bounds();
    if (starImageView) starImageView->hidden = !(m_file && m_file->isFavorite() && m_editing);
    // Computed again because its vertical position depends on the cell's height.
    if (checkboxImageView) checkboxImageView->frame = checkboxFrame();
}

bool QYLFileCell::accessoryContains(const QPointF &point)
{
    // The hit test needs the button's frame for the present size, so a pending layout runs first.
    layoutIfNeeded();
    return m_accessory && m_accessoryFrame.contains(point);
}

void QYLFileCell::paint(QPainter &painter)
{
    layoutIfNeeded();
    painter.save();
    // The selection goes down first, beneath the content, and its opacity is confined to its own
    // save and restore.
    if (m_selectionOpacity > 0) {
        painter.save();
        painter.setOpacity(m_selectionOpacity);
        painter.fillRect(bounds(), selectedBackgroundColor());
        painter.restore();
    }
    painter.save();
    // Picture and labels have frames relative to the content area, and the clip keeps them inside
    // it.
    painter.translate(m_contentFrame.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), m_contentFrame.size()), Qt::IntersectClip);
    thumbImageView.paint(painter);
    nameLabel.paint(painter);
    infoLabel.paint(painter);
    if (starImageView) starImageView->paint(painter);
    painter.restore();
    // Drawn after the shift is undone: checkbox and accessory use the cell's own coordinates and
    // stay put if the content frame moves.
    paintCellParts(painter);
    painter.restore();
}

void QYLFileCell::paintCellParts(QPainter &painter)
{
    painter.save();
    painter.setClipRect(bounds(), Qt::IntersectClip);
    // The accessory is shared between cells, so its picture is paired here with this cell's own
    // frame.
    if (m_accessory) QYLCellImage{m_accessory->image, m_accessoryFrame}.paint(painter);
    if (checkboxImageView) checkboxImageView->paint(painter);
    painter.restore();
}
