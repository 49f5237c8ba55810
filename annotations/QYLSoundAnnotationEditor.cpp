/*
 * Places the speaker icon of a sound annotation around a point, moves it with a drag and ties the
 * finished audio to it. A tap or a drag start in state 0 goes through placeAt, which sets the
 * start point that updateAnnotationData turns into Rect, and then asks the controller for audio.
 * The Sound entry is set later, when editorSaveRecordAudioWithData is called with a file.
 */
#include "annotations/QYLSoundAnnotationEditor.h"

#include "annotations/QYLIconDrawers.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLPDFRectArray.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "viewer/QYLPDFDocumentController.h"

void QYLSoundAnnotationEditor::updateAnnotationData()
{
    if (!annotation()) return;
    QSizeF size = QYLSoundDrawer::speakerImage().deviceIndependentSize();
    if (size.isEmpty()) size = QSizeF(24, 24);
    const QPointF a = convertToPagePoint(m_startPoint - QPointF(size.width() / 2, size.height() / 2));
    const QPointF b = convertToPagePoint(m_startPoint + QPointF(size.width() / 2, size.height() / 2));
    // The corners are converted one by one, so normalized() is needed if the conversion flips an
    // axis. A 24 by 24 icon at (100, 100) has the corners (88, 88) and (112, 112) before
    // conversion.
    const QRectF rect = QRectF(a, b).normalized();
    annotation()->setObject(QYLRectToNumberArray(QRectF(float(rect.x()), float(rect.y()), float(rect.width()), float(rect.height()))),
                            QStringLiteral("Rect"));
}

void QYLSoundAnnotationEditor::placeAt(const QPointF &location)
{
    m_startPoint = location;
    updateAnnotationData();
    editorDidCreateAnnotation(this);
    editorDidUpdateAnnotation(this, 1);
}

void QYLSoundAnnotationEditor::onTap(const QPointF &location)
{
    if (m_editorState != 0) {
        QYLAnnotationEditor::onTap(location);
        return;
    }
    placeAt(location);
    // Set directly: the annotation stays new until its commit adds it.
    m_editorState = 1;
    editorRecordAudio(this);
}

void QYLSoundAnnotationEditor::dragging(PanPhase phase, const QPointF &location, const QPointF &translation)
{
    if (m_isLocked) return;
    if (phase == PanPhase::Began) {
        if (m_editorState == 0) {
            placeAt(location);
            editorRecordAudio(this);
            return;
        }
        // A start point of (0, 0) counts as not set yet, and the centre of the menu rectangle is
        // taken instead.
        if (m_startPoint.isNull()) m_startPoint = menuRect().center();
        m_originStartPoint = m_startPoint;
        beginResizeOrMoving();
        return;
    }
    if (phase == PanPhase::Changed) {
        // During a drag that has just placed a new icon the state is still 0, so its moves are
        // ignored until the end phase sets 1.
        if (m_editorState != 1) return;
        // The translation counts from the start of the drag, so it is added to the saved point and
        // not to the last one.
        m_startPoint = m_originStartPoint + translation;
        resizeOrMovingAnnotation(true);
        return;
    }
    if (m_editorState == 1) endResizeOrMoving();
    m_editorState = 1;
}

void QYLSoundAnnotationEditor::editorRecordAudio(QYLAnnotationEditor *editor)
{
    if (QYLPDFDocumentController *controller = documentController()) controller->pageViewDoRecordAudio(editor);
}

bool QYLSoundAnnotationEditor::editorSaveRecordAudioWithData(const QString &path, const QVariantMap &soundDict)
{
    const std::shared_ptr<QYLPDFPage> pg = page();
    if (!pg || !annotation()) return false;
    const QYLStreamObjectPtr stream = pg->addStreamObjectWithDataAtPath(path, soundDict);
    if (!stream) return false;
    annotation()->setObject(QYLPDFValue::fromObject(stream), QStringLiteral("Sound"));
    editorDidUpdateAnnotation(this, 2);
    editorDidFinishEditing(this, true);
    return true;
}
