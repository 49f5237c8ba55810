// Closing the viewer while an annotation is being drawn, in the launched application: the
// stroke or rectangle not yet committed is in the file afterwards, read back with Poppler,
// whichever road closed the viewer (the window's close, a handed-over file that opens in a
// tab of its own while the left tab is saved, the application's Quit). The next start shows it, recovering nothing.
#include "LaunchTestSupport.h"
#include "PdfFixtures.h"
#include "TestSupport.h"
#include "annotations/editors/QYLAnnotationEditor.h"
#include "app/launch/QYLMainWindow.h"
#include "foundation/QYLOperationQueue.h"
#include "frame/QYLFlipNavigationController.h"
#include "library/QYLFolderTreeVC.h"
#include "library/QYLHomeViewController.h"
#include "model/QYLPDFAnnotation.h"
#include "model/QYLPDFDocument.h"
#include "model/QYLPDFPage.h"
#include "platform/AppPaths.h"
#include "platform/pdf/PDFReaderDocument.h"
#include "platform/pdf/PDFReaderObject.h"
#include "tools/QYLRightToolBarView.h"
#include "ToolPickerDriver.h"
#include "viewer/QYLPDFDocumentController.h"
#include "viewer/QYLPDFPageView.h"
#include "widgets/AlertView.h"
#include "widgets/ViewGeometry.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

namespace {
enum class Road { WindowClose, HandOver, Quit };

struct CloseCase {
    const char *name;
    Road road;
    int toolTag;           // of the tool picker
    const char *subtype;   // what the tool makes
};

// The annotations of a subtype on page 1 of the file, as Poppler reads it: their Rect and,
// for an Ink, the number of strokes.
struct Saved {
    int count = 0;
    QRectF rect;
    int strokes = 0;
};

Saved savedIn(const QString &path, const char *subtype)
{
    Saved saved;
    const std::shared_ptr<PDFReaderDocument> doc = PDFReaderDocument::openFile(path);
    if (!doc) return saved;
    const PDFReaderArray annots = doc->page(1).dictionary().array("Annots");
    for (int i = 0; i < annots.count(); ++i) {
        const PDFReaderDictionary a = annots.object(i).toDictionary();
        if (a.name("Subtype") != QByteArray(subtype)) continue;
        ++saved.count;
        const PDFReaderArray r = a.array("Rect");
        if (r.count() == 4) {
            const double x0 = r.object(0).toNumber().value_or(0), y0 = r.object(1).toNumber().value_or(0);
            const double x1 = r.object(2).toNumber().value_or(0), y1 = r.object(3).toNumber().value_or(0);
            saved.rect = QRectF(QPointF(x0, y0), QPointF(x1, y1)).normalized();
        }
        saved.strokes = a.array("InkList").count();
    }
    return saved;
}

template <class T> T *visible()
{
    for (QWidget *w : QApplication::allWidgets())
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible()) return t;
    return nullptr;
}

bool alertShown() { return visible<AlertView>() != nullptr; }

class ClosingLaunchTest : public LaunchFixture, public ::testing::WithParamInterface<CloseCase> {
protected:
    void openDocument()
    {
        launch();
        PdfFixtures::DocumentSpec spec;
        spec.pages = { PdfFixtures::PageSpec().withSize({ 600, 400 }) };
        path = QDir(AppPaths::documents()).filePath(QStringLiteral("Closing.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(path, spec));
        ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible(); }));
        ASSERT_TRUE(openFromHome(QStringLiteral("Closing.pdf")));
        ASSERT_TRUE(settledPageView(0, true));
        QYLFlipNavigationController *flip = QYLFlipNavigationController::of(delegate->homeVC());
        ASSERT_TRUE(TestSupport::waitFor([&] { return flip && !flip->isAnimating(); }, 10000));
        processEvents(100);
    }

    // Picks the tool and drags through page points with the mouse; the editor stays open.
    void drawWith(int tag, const QList<QPointF> &pagePoints)
    {
        QYLPDFDocumentController *v = openedViewer();
        ASSERT_TRUE(ToolPickerDriver::pickTool(v, tag));
        processEvents(300);
        QYLAnnotationEditor *editor = v->activeAnnotationEditor();
        ASSERT_TRUE(editor);
        QYLPDFPageView *pv = v->pageViewForPageNumber(0);
        ASSERT_TRUE(pv);
        const auto at = [&](const QPointF &p) {
            return ViewGeometry::convertPoint(pv->convertPointFromPage(p), pv, editor).toPoint();
        };
        QTest::mousePress(editor, Qt::LeftButton, Qt::NoModifier, at(pagePoints[0]));
        for (qsizetype i = 1; i < pagePoints.size(); ++i) {
            const QPoint from = at(pagePoints[i - 1]), to = at(pagePoints[i]);
            for (int k = 1; k <= 8; ++k) QTest::mouseMove(editor, from + (to - from) * k / 8, 10);
        }
        QTest::mouseRelease(editor, Qt::LeftButton, Qt::NoModifier, at(pagePoints.last()), 10);
        processEvents();
        ASSERT_EQ(v->activeAnnotationEditor(), editor) << "the editor is still open";
    }

    // A file handed over from outside the library, put into the library's root by the folder
    // picker and opened in the viewer's place.
    void handOverAnotherFile()
    {
        ASSERT_TRUE(outside.isValid());
        const QString other = outside.filePath(QStringLiteral("Other.pdf"));
        ASSERT_TRUE(PdfFixtures::writePdf(other, PdfFixtures::DocumentSpec()));
        ASSERT_TRUE(delegate->applicationHandleOpenURL(QUrl::fromLocalFile(other)));
        QYLFolderTreeVC *picker = nullptr;
        ASSERT_TRUE(TestSupport::waitFor([&] { return (picker = visible<QYLFolderTreeVC>()) != nullptr; }, 10000));
        // The picker opens on the store list: entering "Library" chooses the library's root.
        QTest::mouseClick(picker->treeView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          picker->treeView()->visualItemRect(picker->treeView()->topLevelItem(0)).center());
        QTest::mouseClick(picker->findChild<QAbstractButton *>(QStringLiteral("FolderTreeDone")), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] {
            QYLPDFDocumentController *v = openedViewer();
            return v && v->file() && QFileInfo(v->file()->path()).fileName() == QLatin1String("Other.pdf") && v->isDocumentReady();
        }, 15000));
    }

    QString path;
    QTemporaryDir outside;
};
}

TEST_P(ClosingLaunchTest, TheUncommittedDrawingIsInTheFileAfterTheClose)
{
    const CloseCase c = GetParam();
    ASSERT_NO_FATAL_FAILURE(openDocument());
    ASSERT_NO_FATAL_FAILURE(drawWith(c.toolTag, { { 150, 300 }, { 250, 200 }, { 350, 100 } }));
    ASSERT_EQ(savedIn(path, c.subtype).count, 0) << "nothing is in the file before the close";

    switch (c.road) {
    case Road::WindowClose:
        ASSERT_TRUE(delegate->window()->close());
        break;
    case Road::HandOver:
        ASSERT_NO_FATAL_FAILURE(handOverAnotherFile());
        // The handed-over file opens in a tab of its own; the tab left is saved 0.2 s later,
        // off the main thread.
        ASSERT_TRUE(TestSupport::waitFor([&] { return savedIn(path, c.subtype).count > 0; }, 10000));
        break;
    case Road::Quit:
        delegate->quitApplication();
        break;
    }
    processEvents(100);

    const Saved saved = savedIn(path, c.subtype);
    ASSERT_EQ(saved.count, 1);
    // Where it was drawn (a border and the line width round the dragged box).
    EXPECT_TRUE(saved.rect.adjusted(-2, -2, 2, 2).contains(QRectF(170, 120, 160, 160))) << saved.rect.x() << " " << saved.rect.y()
                                                                                        << " " << saved.rect.width() << " "
                                                                                        << saved.rect.height();
    EXPECT_LT(saved.rect.width(), 260);
    if (QByteArray(c.subtype) == "Ink") {
        EXPECT_EQ(saved.strokes, 1);
    }
    EXPECT_FALSE(alertShown());

    // The next start opens the file with nothing left to recover: the annotation is there once.
    relaunch();
    // The last working file opens by itself; after a hand-over that is the other file, left
    // with "Library".
    ASSERT_TRUE(TestSupport::waitFor([&] { return openedViewer() && openedViewer()->isDocumentReady(); }, 15000));
    if (QFileInfo(openedViewer()->file()->path()).fileName() != QLatin1String("Closing.pdf")) {
        QTest::mouseClick(openedViewer()->libraryButton(), Qt::LeftButton);
        ASSERT_TRUE(TestSupport::waitFor([&] { return delegate->homeVC()->isVisible() && !openedViewer(); }, 15000));
        ASSERT_TRUE(openFromHome(QStringLiteral("Closing.pdf")));
    }
    QYLPDFDocumentController *v = openedViewer();
    ASSERT_TRUE(TestSupport::waitFor([&] { return v->isDocumentReady(); }, 15000));
    QYLPDFPageView *pv = settledPageView(0, true);
    ASSERT_TRUE(pv);
    EXPECT_FALSE(v->hasChange());
    int listed = 0;
    for (const QYLPDFAnnotationPtr &a : pv->page()->annotations()) listed += a->subtypeName() == QLatin1String(c.subtype);
    EXPECT_EQ(listed, 1);
    EXPECT_EQ(savedIn(path, c.subtype).count, 1);
}

INSTANTIATE_TEST_SUITE_P(Roads, ClosingLaunchTest,
                         ::testing::Values(CloseCase { "WindowClosePen", Road::WindowClose, 3, "Ink" },
                                           CloseCase { "WindowCloseRectangle", Road::WindowClose, 1, "Square" },
                                           CloseCase { "HandOverPen", Road::HandOver, 3, "Ink" },
                                           CloseCase { "HandOverRectangle", Road::HandOver, 1, "Square" },
                                           CloseCase { "QuitPen", Road::Quit, 3, "Ink" },
                                           CloseCase { "QuitRectangle", Road::Quit, 1, "Square" }),
                         [](const ::testing::TestParamInfo<CloseCase> &info) { return std::string(info.param.name); });
