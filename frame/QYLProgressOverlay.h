#pragma once
// The progress overlay: a dimmed cover over a view with a spinner and a label, which
// keeps touches from the view below while work runs.
#include <QWidget>

class QLabel;
class QYLActivityIndicator;

class QYLProgressOverlay : public QWidget {
    Q_OBJECT
public:
    // Covers `view` (one overlay per view: a second call answers the first one).
    static QYLProgressOverlay *showAddedTo(QWidget *view, bool animated);
    // Removes the overlay of `view`. Answers false when there was none.
    static bool hideFor(QWidget *view, bool animated);
    static QYLProgressOverlay *overlayFor(const QWidget *view);

    QString labelText() const;
    void setLabelText(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit QYLProgressOverlay(QWidget *view);
    void layoutContents();
    QYLActivityIndicator *m_spinner;
    QLabel *m_label;
};
