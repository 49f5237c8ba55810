#pragma once
// A cell of the file browser's listing, drawn by the listing's item delegate: no widget per
// entry (a folder may hold 10,000), but the state of one cell (the entity shown, edit mode,
// selection, the accessory) laid out into rectangles and painted. The delegate hands each
// visible index a cell of a small reuse pool, sets the entity, the editing flag, the
// accessory and, in edit mode, the selection, then asks it to lay out and paint.
//
// The fades (the checkbox entering and leaving edit mode, the orange selection outside edit
// mode) run 0.3 s; while they run the cell emits needsDisplay() so the host repaints it.
#include "library/QYLCellLabel.h"
#include "store/QYLEntityFile.h"
#include <QImage>
#include <QModelIndex>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QVariantAnimation>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

class QPainter;

// What a cell shows in its accessory slot: an image, and what a tap on it does.
struct QYLCellAccessory {
    QImage image;
    std::function<void(const QModelIndex &)> action;
};
using QYLCellAccessoryPtr = std::shared_ptr<QYLCellAccessory>;

class QYLFileCell : public QObject {
    Q_OBJECT
public:
    explicit QYLFileCell(QObject *parent = nullptr);
    ~QYLFileCell() override;

    // ---- what the host sets
    virtual void setFile(const QYLEntityFilePtr &file);
    QYLEntityFilePtr file() const { return m_file; }
    void setEditing(bool editing) { setEditing(editing, false); }
    virtual void setEditing(bool editing, bool animated);
    bool editing() const { return m_editing; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The same accessory again changes nothing; another one (or none) replaces it and asks
    // for a new layout.
    void setAccessoryView(const QYLCellAccessoryPtr &accessory);
    QYLCellAccessoryPtr accessoryView() const { return m_accessory; }
    // The cell's size (its rectangle is (0, 0, size)).
    void setBounds(const QSizeF &size);
    QRectF bounds() const { return QRectF(QPointF(0, 0), m_size); }

    // ---- layout and painting
    void setNeedsLayout() { m_needsLayout = true; }
    bool needsLayout() const { return m_needsLayout; }
    void layoutIfNeeded();
    void paint(QPainter &painter);
    // Whether the point (cell coordinates) is on the accessory.
    bool accessoryContains(const QPointF &point);

    // ---- the parts, as laid out (cell coordinates)
    QYLCellImage thumbImageView;
    QYLCellLabel nameLabel;
    QYLCellLabel infoLabel;
    std::optional<QYLCellImage> starImageView;
    std::optional<QYLCellImage> checkboxImageView;
    QRectF accessoryFrame() const { return m_accessoryFrame; }
    QRectF contentViewFrame() const { return m_contentFrame; }
    // The selection background's colour: orange at 0.6 outside edit mode, light grey in it.
    QColor selectedBackgroundColor() const;
    // How much of the selection background shows now, 0 to 1 (it fades outside edit mode).
    qreal selectionOpacity() const { return m_selectionOpacity; }

    // ---- texts of an entity
    // The name shown: the file name, without its last extension for a file when extensions
    // are hidden.
    static QString displayName(const QYLEntityFile &file, bool displayExtension);
    // The date form of the info line, for a date and the wall clock's "now".
    static QString displayDate(const QDateTime &date, std::time_t now);
    // The wall clock the date forms use (the system's by default).
    static void setWallClock(std::function<std::time_t()> clock);
    static std::time_t wallClockNow();
    // The kind of a file that is not a PDF, by its extension: "word", "excel", "ppt", "pages",
    // "numbers", "keynotes", "zip" or "generic".
    static QString kindForExtension(const QString &extension);

signals:
    // Something shown changed outside a layout pass (a fade step): paint the cell again.
    void needsDisplay();

protected:
    virtual void layoutSubviews();
    virtual void updateThumbImage() {}
    virtual void updateInfoLabel() {}
    virtual QRectF checkboxFrame() const;
    // Paints what lies on the cell itself rather than in its content: the accessory and the
    // checkbox (cell coordinates, clipped to the cell).
    virtual void paintCellParts(QPainter &painter);
    QSizeF m_size;
    QRectF m_contentFrame;
    QRectF m_accessoryFrame;
    QYLEntityFilePtr m_file;
    QYLCellAccessoryPtr m_accessory;
    bool m_editing = false;

private:
    void fadeCheckbox(qreal from, qreal to, bool removeAtEnd);
    void fadeSelection(qreal to);
    bool m_selected = false;
    bool m_needsLayout = true;
    qreal m_selectionOpacity = 0;
    QVariantAnimation m_checkboxFade;
    QVariantAnimation m_selectionFade;
    bool m_removeCheckboxAtEnd = false;
};
