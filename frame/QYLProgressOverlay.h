#pragma once
// The progress overlay: a dimmed cover over a view with a spinner and a label, which
// keeps touches from the view below while work runs. In the annular determinate mode a
// ring fills with the progress (0..1) in the spinner's place; a details line may stand
// under the label.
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

    enum class Mode { Indeterminate, AnnularDeterminate };

    QString labelText() const;
    void setLabelText(const QString &text);
    QString detailsLabelText() const;
    void setDetailsLabelText(const QString &text);
    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    float progress() const { return m_progress; }
    // Clamped to 0..1.
    void setProgress(float progress);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    explicit QYLProgressOverlay(QWidget *view);
    void layoutContents();
    QYLActivityIndicator *m_spinner;
    QLabel *m_label;
    QLabel *m_details;
    Mode m_mode = Mode::Indeterminate;
    float m_progress = 0;
};
