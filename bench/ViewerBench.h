#pragma once
// Shared pieces of the viewer benchmarks: generated files, an offscreen 1024 x 768 window with
// the tab container, opening a viewer and waiting on the event loop, and the statistics.
#include "bench/BenchPdf.h"
#include "annotations/layers/QYLEditingOverlayLayer.h"
#include "foundation/QYLOperationQueue.h"
#include "viewer/QYLPageOverlayView.h"
#include "platform/AppPaths.h"
#include "platform/UserDefaults.h"
#include "store/QYLEntityFile.h"
#include "panels/QYLDocumentTabBarController.h"
#include "viewer/QYLPDFDocumentController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// `pages` text-heavy 612 x 792 pages (40 lines of 11-point text and a hairline), each turned
// by `rotate` degrees.
inline QByteArray viewerBenchPdf(int pages, int rotate = 0)
{
    QList<QByteArray> objects;
    objects << QByteArray() << QByteArray() << "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>";
    QByteArray kids;
    for (int p = 0; p < pages; ++p) {
        QByteArray content = "0 0 0 RG 0.25 w 50 740 m 560 740 l S\nBT /F1 11 Tf 13 TL 50 720 Td\n";
        for (int l = 0; l < 50; ++l)
            content += "(Page " + QByteArray::number(p + 1) + " line " + QByteArray::number(l)
                       + " the quick brown fox jumps over the lazy dog 0123456789) Tj T*\n";
        content += "ET";
        objects << "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream";
        const int contentNumber = int(objects.size());
        QByteArray extra = rotate ? " /Rotate " + QByteArray::number(rotate) : QByteArray();
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents "
                       + QByteArray::number(contentNumber) + " 0 R" + extra + " >>";
        kids += QByteArray::number(objects.size()) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    return benchClassicPdf(objects);
}

struct ViewerBenchStats {
    double median = 0, p95 = 0;
};

inline ViewerBenchStats viewerBenchStats(QList<double> v)
{
    ViewerBenchStats s;
    if (v.isEmpty()) return s;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.p95 = v[std::min<qsizetype>(v.size() - 1, qsizetype(v.size() * 0.95))];
    return s;
}

inline bool viewerBenchWait(const std::function<bool()> &done, int ms = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A thread of its own for the bare rasteriser, as the viewer renders on its render queue's
// thread and never on the main thread. The benchmarks' waits keep the main thread polling,
// and a render on a thread kept that busy can come out up to twice as fast here as the same
// render on a thread that waited before it: the peer is timed both ways.
class ViewerBenchWorker {
public:
    ViewerBenchWorker()
        : m_thread([this] { loop(); })
    {
    }
    ~ViewerBenchWorker()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Runs `work` on the worker and answers the milliseconds it took there.
    double time(const std::function<void()> &work)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_work = work;
        m_done = false;
        m_changed.notify_all();
        m_changed.wait(guard, [this] { return m_done; });
        return m_ms;
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            m_changed.wait(guard, [this] { return m_stop || m_work; });
            if (m_stop) return;
            const std::function<void()> work = std::exchange(m_work, nullptr);
            guard.unlock();
            QElapsedTimer t;
            t.start();
            work();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            guard.lock();
            m_ms = ms;
            m_done = true;
            m_changed.notify_all();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::function<void()> m_work;
    bool m_done = false, m_stop = false;
    double m_ms = 0;
    std::thread m_thread;
};

// A fresh home, the layout setting and a shown 1024 x 768 window with the tab container.
class ViewerBenchWindow {
public:
    explicit ViewerBenchWindow(int layout)
    {
        qputenv("FOLIVEX_HOME", m_home.path().toUtf8());
        AppPaths::reset();
        AppPaths::ensureFolders();
        UserDefaults::resetStandard();
        UserDefaults::standard().setInteger(QStringLiteral("QYLSettingPageTurning"), layout);
        window.resize(1024, 768);
        auto *layoutBox = new QVBoxLayout(&window);
        layoutBox->setContentsMargins(0, 0, 0, 0);
        tabs = new QYLDocumentTabBarController(&window);
        layoutBox->addWidget(tabs);
        window.show();
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_home.path() + QLatin1Char('/') + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly)) f.write(bytes);
        return path;
    }
    QYLPDFDocumentController *open(const QString &path)
    {
        auto entity = std::make_shared<QYLFileItem>(path, false);
        entity->setDocumentType(1);
        auto *viewer = new QYLPDFDocumentController(entity, 0);
        tabs->openViewer(viewer, 0);
        return viewer;
    }
    // Closes the tab's viewer and deletes it now, so that a following open() times only the
    // new viewer (the first open has no viewer to replace).
    void closeViewer()
    {
        QYLPDFDocumentController *old = tabs->selectedViewController();
        if (!old) return;
        old->closeDocument();
        old->hide();
        old->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    QWidget window;
    QYLDocumentTabBarController *tabs = nullptr;

private:
    QTemporaryDir m_home;
};
