#pragma once
// A row of buttons of which one is selected, or, when momentary, none stays selected: a
// press selects its segment for the moment of the valueChanged signal only. Segments show a
// title or an image.
#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

class QToolButton;

class QYLSegmentedControl : public QWidget {
    Q_OBJECT
public:
    explicit QYLSegmentedControl(const QStringList &titles, QWidget *parent = nullptr);
    QYLSegmentedControl(const QList<QIcon> &images, QWidget *parent = nullptr);

    int numberOfSegments() const { return int(m_buttons.size()); }
    void setMomentary(bool momentary) { m_momentary = momentary; }
    bool isMomentary() const { return m_momentary; }
    // -1 when none is selected.
    int selectedSegmentIndex() const { return m_selected; }
    // Selects without signalling.
    void setSelectedSegmentIndex(int index);
    QString titleForSegmentAtIndex(int index) const;
    void setTitleForSegmentAtIndex(const QString &title, int index);
    QToolButton *buttonAtIndex(int index) const { return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr; }

signals:
    void valueChanged(QYLSegmentedControl *control);

private:
    void build(int count);
    void pressed(int index);
    QList<QToolButton *> m_buttons;
    bool m_momentary = false;
    int m_selected = -1;
};
