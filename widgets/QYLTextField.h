#pragma once
// A one-line text field with edge insets around its text and an `editable` flag that
// screens consult before they let editing begin.
#include <QLineEdit>
#include <QMarginsF>
#include <QRectF>

class QYLTextField : public QLineEdit {
    Q_OBJECT
public:
    // 0 never, 1 while editing, 2 unless editing, 3 always.
    enum ClearButtonMode { ClearNever = 0, ClearWhileEditing = 1, ClearUnlessEditing = 2, ClearAlways = 3 };

    explicit QYLTextField(QWidget *parent = nullptr);

    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // top, left, bottom, right as QMarginsF(left, top, right, bottom).
    QMarginsF edgeInsets() const { return m_insets; }
    void setEdgeInsets(const QMarginsF &insets);
    int clearButtonMode() const { return m_clearMode; }
    void setClearButtonMode(int mode);

    QRectF textRectForBounds(const QRectF &bounds) const;
    QRectF placeholderRectForBounds(const QRectF &bounds) const { return textRectForBounds(bounds); }
    QRectF editingRectForBounds(const QRectF &bounds) const;
    // Where the clear button sits in `bounds`: 19 points square, 5 from the right, centred.
    static QRectF clearButtonRectForBounds(const QRectF &bounds);

private:
    bool m_editable = false;
    QMarginsF m_insets;
    int m_clearMode = ClearNever;
};
