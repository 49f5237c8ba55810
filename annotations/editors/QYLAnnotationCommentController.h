#pragma once
// The note and comments screen of one annotation, as the annotation editors use it. The
// screen itself is made by whoever installs a maker (setMaker); while none is installed no
// comment screen can be opened and the editors offer none.
//
// The screen tells its delegate when the user deleted the annotation from it, and runs its
// hide callback whenever it closes.
#include <QWidget>
#include <functional>
#include <memory>

class QYLPDFAnnotation;
class QYLPDFPage;
class QYLPopoverController;
class QYLAnnotationCommentController;

class QYLAnnotationCommentControllerDelegate {
public:
    virtual ~QYLAnnotationCommentControllerDelegate() = default;
    virtual void annotationCommentDidDeleteAnnotation(QYLAnnotationCommentController *) {}
};

class QYLAnnotationCommentController : public QWidget {
    Q_OBJECT
public:
    // initWithPage:annotation:
    QYLAnnotationCommentController(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                   QWidget *parent = nullptr);
    ~QYLAnnotationCommentController() override;

    std::shared_ptr<QYLPDFPage> page() const { return m_page.lock(); }
    const std::shared_ptr<QYLPDFAnnotation> &annotation() const { return m_annotation; }
    QYLAnnotationCommentControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(QYLAnnotationCommentControllerDelegate *delegate) { m_delegate = delegate; }
    QYLPopoverController *popoverController() const { return m_popoverController; }
    void setPopoverController(QYLPopoverController *popover) { m_popoverController = popover; }
    void setDidHideCommentController(std::function<void()> block) { m_didHide = std::move(block); }

    // The user deleted the annotation: the delegate is told.
    void deleteAnnotation();
    // The screen closed: runs the hide callback. A popover the editor opened calls it when
    // it is dismissed; a screen presented otherwise calls it when it closes.
    void didHide();

    // Makes the screen of a page's annotation; nullptr for none.
    using Maker = std::function<QYLAnnotationCommentController *(const std::shared_ptr<QYLPDFPage> &,
                                                                 const std::shared_ptr<QYLPDFAnnotation> &)>;
    static void setMaker(Maker maker);
    static bool canMake();
    static QYLAnnotationCommentController *make(const std::shared_ptr<QYLPDFPage> &page,
                                                const std::shared_ptr<QYLPDFAnnotation> &annotation);

private:
    std::weak_ptr<QYLPDFPage> m_page;
    std::shared_ptr<QYLPDFAnnotation> m_annotation;
    QYLAnnotationCommentControllerDelegate *m_delegate = nullptr;
    QYLPopoverController *m_popoverController = nullptr;
    std::function<void()> m_didHide;
};
