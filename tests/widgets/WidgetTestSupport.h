#pragma once
// A fixture that sets the device idiom for one test and shows a window of a given size.
#include "platform/DeviceProfile.h"
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include "TestSupport.h"
#include <QCoreApplication>
#include <QPointer>

// Waits until `p` is gone, running deferred deletions as a running event loop would.
template <class T>
bool waitGone(const QPointer<T> &p, int timeoutMs = 5000)
{
    return TestSupport::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return p.isNull();
    }, timeoutMs);
}

class IdiomFixture : public ::testing::Test {
protected:
    void useIdiom(DeviceProfile::Idiom idiom)
    {
        DeviceProfile p = DeviceProfile::current();
        p.idiom = idiom;
        DeviceProfile::setCurrent(p);
    }
    QWidget *showWindow(int w, int h)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(w, h);
        m_window->show();
        m_window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        return m_window.get();
    }
    void TearDown() override
    {
        m_window.reset();
        DeviceProfile::resetToMachine();
    }
    std::unique_ptr<QWidget> m_window;
};
