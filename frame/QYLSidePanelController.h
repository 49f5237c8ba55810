#pragma once
// The side-panel container: a centre panel over an optional left panel. Showing the
// left panel slides the centre panel to the right by the left panel's width; a tap on
// the uncovered part of the centre, or a drag back, shows the centre again. A drag
// that starts at the centre panel's left edge opens the left panel when panning is on.
#include <QPointer>
#include <QWidget>

class QPropertyAnimation;
class QToolButton;

class QYLSidePanelController : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int centerOffset READ centerOffset WRITE setCenterOffset)
public:
    enum class State { CenterVisible, LeftVisible };

    explicit QYLSidePanelController(QWidget *parent = nullptr);

    // The panels become children of the container, which deletes the panel it replaces.
    void setCenterPanel(QWidget *panel);
    QWidget *centerPanel() const { return m_center; }
    void setLeftPanel(QWidget *panel);
    QWidget *leftPanel() const { return m_left; }

    int leftFixedWidth() const { return m_leftWidth; }
    void setLeftFixedWidth(int width);
    bool allowLeftOverpan() const { return m_allowLeftOverpan; }
    void setAllowLeftOverpan(bool allow) { m_allowLeftOverpan = allow; }
    bool recognizesPanGesture() const { return m_pan; }
    void setRecognizesPanGesture(bool pan);
    bool shouldResizeLeftPanel() const { return m_resizeLeft; }
    void setShouldResizeLeftPanel(bool resize);
    bool bounceOnCenterPanelChange() const { return m_bounceOnCenterChange; }
    void setBounceOnCenterPanelChange(bool bounce) { m_bounceOnCenterChange = bounce; }
    bool bounceOnSidePanelOpen() const { return m_bounceOnSideOpen; }
    void setBounceOnSidePanelOpen(bool bounce) { m_bounceOnSideOpen = bounce; }
    bool wantsFullScreenLayout() const { return m_fullScreen; }
    void setWantsFullScreenLayout(bool full) { m_fullScreen = full; }

    State state() const { return m_state; }
    void showLeftPanel(bool animated);
    void showCenterPanel(bool animated);
    void toggleLeftPanel(bool animated = true);
    // True while a slide is running.
    bool isAnimating() const;

    int centerOffset() const { return m_offset; }
    void setCenterOffset(int offset);

    // The side-panel container that holds `widget`, or nullptr.
    static QYLSidePanelController *of(const QWidget *widget);
    // The button of a screen in the centre panel that opens and closes the left panel
    // (the side menu) of the container holding `screen`, looked up when it is clicked,
    // so the button may be made before the screen is placed. It shows the template image
    // "side_panel_menu" in its bar's tint (a QYLTemplateImageButton).
    static QToolButton *leftButtonForCenterPanel(QWidget *screen, QWidget *parent = nullptr);

signals:
    void stateChanged(QYLSidePanelController::State state);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layoutPanels();
    void slideTo(int offset, bool animated);
    int maxOffset() const;
    QPointer<QWidget> m_center, m_left;
    QWidget *m_edge;        // drag strip at the centre's left edge
    QWidget *m_tapCatcher;  // covers the centre while the left panel shows
    QPropertyAnimation *m_animation;
    State m_state = State::CenterVisible;
    int m_offset = 0;
    int m_leftWidth = 260;
    bool m_allowLeftOverpan = true;
    bool m_pan = true;
    bool m_resizeLeft = false;
    bool m_bounceOnCenterChange = true;
    bool m_bounceOnSideOpen = true;
    bool m_fullScreen = true;
    // Drag tracking.
    bool m_dragging = false;
    int m_dragStartX = 0;
    int m_dragStartOffset = 0;
};
