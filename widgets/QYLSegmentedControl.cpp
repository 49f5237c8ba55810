/*
 * Builds a row of checkable buttons and keeps their checked states in step with one selected
 * index. A click goes through pressed(), which updates the selection and then signals.
 */
#include "widgets/QYLSegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>

QYLSegmentedControl::QYLSegmentedControl(const QStringList &titles, QWidget *parent) : QWidget(parent)
{
    // The buttons must exist before the loop below can index them.
    build(int(titles.size()));
    for (int i = 0; i < titles.size(); ++i) m_buttons[i]->setText(titles[i]);
}

QYLSegmentedControl::QYLSegmentedControl(const QList<QIcon> &images, QWidget *parent) : QWidget(parent)
{
    build(int(images.size()));
    for (int i = 0; i < images.size(); ++i) m_buttons[i]->setIcon(images[i]);
}

void QYLSegmentedControl::build(int count)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < count; ++i) {
        auto *button = new QToolButton(this);
        button->setCheckable(true);
        button->setAutoRaise(false);
        button->setMinimumWidth(32);
        connect(button, &QToolButton::clicked, this, [this, i] { pressed(i); });
        layout->addWidget(button);
        m_buttons << button;
    }
}

void QYLSegmentedControl::setSelectedSegmentIndex(int index)
{
    // An index out of range clears the selection: with three segments, 3 is stored as -1.
    m_selected = index >= 0 && index < m_buttons.size() ? index : -1;
    // Clicking the selected segment makes Qt uncheck it first; this loop checks it again.
    // setChecked does not emit clicked, so pressed() is not re-entered.
    for (int i = 0; i < m_buttons.size(); ++i) m_buttons[i]->setChecked(i == m_selected);
}

QString QYLSegmentedControl::titleForSegmentAtIndex(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index]->text() : QString();
}

void QYLSegmentedControl::setTitleForSegmentAtIndex(const QString &title, int index)
{
    if (index >= 0 && index < m_buttons.size()) m_buttons[index]->setText(title);
}

void QYLSegmentedControl::pressed(int index)
{
    setSelectedSegmentIndex(index);
    // Handlers read the new index during the signal, so a momentary control clears it only
    // afterwards.
    emit valueChanged(this);
    if (m_momentary) setSelectedSegmentIndex(-1);
}
