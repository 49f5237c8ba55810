#include "annotations/editors/QYLUndoManager.h"

#include "foundation/QYLFileHelper.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "pdfkit/values/QYLIndirectObject.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/QYLError.h"
#include "platform/UserDefaults.h"
#include "viewer/QYLPDFDocumentController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
const QString kMaxUndoStepsKey = QStringLiteral("QYLMaxUndoSteps");
constexpr qint64 kDefaultMaxUndoSteps = 10;

bool isSound(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    return annotation && annotation->subtypeName() == QLatin1String("Sound");
}

// One page operation; NO only when the page refused the write with an error (a call that
// does not apply answers NO without one, and the record moves all the same).
bool pageWrite(bool (QYLPDFPage::*operation)(const std::shared_ptr<QYLPDFAnnotation> &, QYLError *), QYLPDFPage &page,
               const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    QYLError error;
    if ((page.*operation)(annotation, &error)) return true;
    return error.isNull();
}
}

QYLUndoManager::QYLUndoManager()
{
    UserDefaults &defaults = UserDefaults::standard();
    const qint64 stored = defaults.integerForKey(kMaxUndoStepsKey);
    if (stored > 0) {
        m_maxUndoSteps = stored;
    } else {
        m_maxUndoSteps = kDefaultMaxUndoSteps;
        defaults.setInteger(kMaxUndoStepsKey, kDefaultMaxUndoSteps);
        defaults.synchronize();
    }
}

QYLUndoManager::~QYLUndoManager()
{
    for (QYLPDFTrack &track : m_undo) discard(track);
    for (QYLPDFTrack &track : m_redo) discard(track);
}

void QYLUndoManager::setDocumentController(QYLPDFDocumentController *controller) { m_controller = controller; }

QYLPDFDocumentController *QYLUndoManager::documentController() const
{
    return static_cast<QYLPDFDocumentController *>(m_controller.data());
}

void QYLUndoManager::discard(QYLPDFTrack &track)
{
    if (!track.soundCopyPath.isEmpty()) QFile::remove(track.soundCopyPath);
    track.soundCopyPath.clear();
}

void QYLUndoManager::push(QYLPDFTrack track)
{
    // One record goes at most: what redo brought back is not counted against the limit.
    if (!m_undo.isEmpty() && m_undo.size() >= m_maxUndoSteps) {
        discard(m_undo.first());
        m_undo.removeFirst();
    }
    m_undo.append(std::move(track));
}

void QYLUndoManager::keepSoundCopy(QYLPDFTrack &track) const
{
    if (track.action != 0 || !isSound(track.target) || !track.page) return;
    const QYLIndirectObjectPtr stream = QYLPDFValue::indirectObject(track.target->objectForKey(QStringLiteral("Sound")));
    if (!stream) return;
    const QString source = track.page->extractStream(stream);
    const std::shared_ptr<QYLPDFDocument> document = track.page->document();
    if (source.isEmpty() || !QFileInfo(source).isFile() || !document) return;
    const QString folder = document->resourcePath();
    if (folder.isEmpty()) return;
    const QString copy = QDir(folder).filePath(QYLFileHelper::randomFileNameWithExtension(QFileInfo(source).suffix()));
    if (!QFile::copy(source, copy)) return;
    track.soundCopyPath = copy;
    track.soundStreamDictionary = stream->objectData();
}

void QYLUndoManager::restoreSoundIfGone(QYLPDFTrack &track) const
{
    if (track.soundCopyPath.isEmpty() || !track.page || !QFileInfo(track.soundCopyPath).isFile()) return;
    const QYLIndirectObjectPtr stream = QYLPDFValue::indirectObject(track.target->objectForKey(QStringLiteral("Sound")));
    if (stream) {
        const QString path = track.page->extractStream(stream);
        if (!path.isEmpty() && QFileInfo(path).isFile()) return;
    }
    // The stream is gone: the record's copy becomes a new stream (the page takes the file
    // itself, so a fresh copy is handed over and the record keeps its own).
    const QString handed = QDir(QFileInfo(track.soundCopyPath).absolutePath())
                               .filePath(QYLFileHelper::randomFileNameWithExtension(QFileInfo(track.soundCopyPath).suffix()));
    if (!QFile::copy(track.soundCopyPath, handed)) return;
    const QYLStreamObjectPtr fresh = track.page->addStreamObjectWithDataAtPath(handed, track.soundStreamDictionary);
    if (!fresh) {
        QFile::remove(handed);
        return;
    }
    track.target->setObject(QYLPDFValue::fromObject(fresh), QStringLiteral("Sound"));
}

void QYLUndoManager::registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &annotation, const std::shared_ptr<QYLPDFPage> &page,
                                            int action, bool throughEditor)
{
    if (!annotation) return;
    // An editor registering its own add or delete replaces the record it made of the same
    // annotation just before (an edit followed by the delete); any other record stays.
    if ((action == 0 || action == 1) && throughEditor && !m_undo.isEmpty() && m_undo.last().target == annotation) removeLastUndo();
    QYLPDFTrack track;
    track.page = page;
    track.target = annotation;
    track.snapshot = annotation->saveAnnotation();
    track.action = action;
    keepSoundCopy(track);
    push(std::move(track));
    updateButtons();
}

void QYLUndoManager::registerUndoWithObject(const std::shared_ptr<QYLPDFAnnotation> &oldState,
                                            const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                            const std::shared_ptr<QYLPDFPage> &page, int action, bool)
{
    if (!annotation) return;
    removeAllRedoStack();
    QYLPDFTrack track;
    track.page = page;
    track.target = annotation;
    track.snapshot = oldState ? oldState->saveAnnotation() : annotation->saveAnnotation();
    track.action = action;
    keepSoundCopy(track);
    push(std::move(track));
    updateButtons();
}

void QYLUndoManager::registerUndoWithObject(const QList<std::shared_ptr<QYLPDFAnnotation>> &mergedAway,
                                            const std::shared_ptr<QYLPDFAnnotation> &annotation,
                                            const std::shared_ptr<QYLPDFPage> &page, int action, bool)
{
    if (!annotation) return;
    removeAllRedoStack();
    QYLPDFTrack track;
    track.page = page;
    track.target = annotation;
    track.action = action;
    // The list is the record's own; its annotations are the merged-away objects themselves, so
    // that an undo puts back what the page and the file knew (their numbers included).
    for (const std::shared_ptr<QYLPDFAnnotation> &a : mergedAway)
        if (a && a != annotation) track.mergedAway << a;
    push(std::move(track));
    updateButtons();
}

bool QYLUndoManager::apply(QYLPDFTrack &track, bool undo)
{
    QYLPDFPage *page = track.page.get();
    if (!page || !track.target) return true;
    switch (track.action) {
    case 0: // a deletion: undo adds the annotation back, redo deletes it again
    case 1: { // an addition: undo removes it, redo adds it again
        const bool add = (track.action == 0) == undo;
        if (add && undo) restoreSoundIfGone(track);
        return pageWrite(add ? &QYLPDFPage::addAnnotation : &QYLPDFPage::removeAnnotation, *page, track.target);
    }
    case 2: {
        // The record always holds the state not shown: the two swap on every step.
        // The annotation object stays the same (its number in the file with it); only its
        // dictionary changes, and it is marked changed so that the page stores it.
        const QByteArray shown = track.target->saveAnnotation();
        const bool hadChange = track.target->hasChange();
        if (!track.target->restoreAnnotation(track.snapshot)) return true;
        track.target->setHasChange(true);
        if (!pageWrite(&QYLPDFPage::updateAnnotation, *page, track.target)) {
            track.target->restoreAnnotation(shown);
            track.target->setHasChange(hadChange);
            return false;
        }
        track.snapshot = shown;
        return true;
    }
    case 3: {
        // Undo takes the merged annotation off and puts back what it replaced; redo the reverse.
        QList<std::shared_ptr<QYLPDFAnnotation>> removed = undo ? QList<std::shared_ptr<QYLPDFAnnotation>> { track.target } : track.mergedAway;
        QList<std::shared_ptr<QYLPDFAnnotation>> added = undo ? track.mergedAway : QList<std::shared_ptr<QYLPDFAnnotation>> { track.target };
        QList<std::shared_ptr<QYLPDFAnnotation>> doneRemovals;
        QList<std::shared_ptr<QYLPDFAnnotation>> doneAdds;
        bool ok = true;
        for (const std::shared_ptr<QYLPDFAnnotation> &a : removed) {
            if (!pageWrite(&QYLPDFPage::removeAnnotation, *page, a)) { ok = false; break; }
            doneRemovals << a;
        }
        if (ok)
            for (const std::shared_ptr<QYLPDFAnnotation> &a : added) {
                if (!pageWrite(&QYLPDFPage::addAnnotation, *page, a)) { ok = false; break; }
                doneAdds << a;
            }
        if (!ok) {
            // Put back what this step did before the refusal.
            for (const std::shared_ptr<QYLPDFAnnotation> &a : doneAdds) page->removeAnnotation(a);
            for (const std::shared_ptr<QYLPDFAnnotation> &a : doneRemovals) page->addAnnotation(a);
        }
        return ok;
    }
    default:
        return true;
    }
}

void QYLUndoManager::undo() { undoMarkupText(false); }

void QYLUndoManager::redo() { redoMarkupText(false); }

void QYLUndoManager::undoMarkupText(bool markupText)
{
    if (m_undo.isEmpty()) return;
    QYLPDFTrack &newest = m_undo.last();
    if (newest.action < 0 || newest.action > 3) return;
    // A recording still running for the sound whose addition is undone stops unsaved.
    if (newest.action == 1 && !markupText && isSound(newest.target))
        if (QYLPDFDocumentController *controller = documentController()) controller->removeRecordingControllerIfNeed();
    if (!apply(newest, true)) return;
    QYLPDFTrack track = m_undo.takeLast();
    const std::shared_ptr<QYLPDFPage> page = track.page;
    const std::shared_ptr<QYLPDFAnnotation> target = track.target;
    m_redo.append(std::move(track));
    didRedraw(page, target, markupText);
}

void QYLUndoManager::redoMarkupText(bool markupText)
{
    if (m_redo.isEmpty()) return;
    QYLPDFTrack &newest = m_redo.last();
    if (newest.action < 0 || newest.action > 3) return;
    if (!apply(newest, false)) return;
    QYLPDFTrack track = m_redo.takeLast();
    const std::shared_ptr<QYLPDFPage> page = track.page;
    const std::shared_ptr<QYLPDFAnnotation> target = track.target;
    m_undo.append(std::move(track));
    didRedraw(page, target, markupText);
}

void QYLUndoManager::didRedraw(const std::shared_ptr<QYLPDFPage> &page, const std::shared_ptr<QYLPDFAnnotation> &annotation,
                               bool markupText)
{
    QYLPDFDocumentController *controller = documentController();
    if (controller && page) controller->documentDidRedrawAnnotationOfPage(page->pageNumber(), annotation, markupText);
    else updateButtons();
}

void QYLUndoManager::removeLastUndo()
{
    if (m_undo.isEmpty()) return;
    discard(m_undo.last());
    m_undo.removeLast();
}

void QYLUndoManager::checkPreviousUndo()
{
    if (!m_undo.isEmpty() && m_undo.last().target && !m_undo.last().target->hasChange()) removeLastUndo();
}

void QYLUndoManager::removeAllActions()
{
    for (QYLPDFTrack &track : m_undo) discard(track);
    m_undo.clear();
    removeAllRedoStack();
    updateButtons();
}

void QYLUndoManager::removeAllRedoStack()
{
    for (QYLPDFTrack &track : m_redo) discard(track);
    m_redo.clear();
}

void QYLUndoManager::removeRecordsWithTarget(const std::shared_ptr<QYLPDFAnnotation> &annotation)
{
    if (!annotation) return;
    for (QList<QYLPDFTrack> *stack : { &m_undo, &m_redo }) {
        for (qsizetype i = stack->size() - 1; i >= 0; --i) {
            if ((*stack)[i].target != annotation) continue;
            discard((*stack)[i]);
            stack->removeAt(i);
        }
    }
    updateButtons();
}

void QYLUndoManager::updateButtons()
{
    if (QYLPDFDocumentController *controller = documentController()) controller->updateRedoUndoButtonState();
}
