/*
 * Builds AcroForm objects in memory and gives form tests a fixture that registers the form factory
 * for one test at a time.
 */
#pragma once
// Shared helpers of the form tests: in-memory field trees and the installed form.
#include "TestSupport.h"
#include "forms/QYLAcroForm.h"
#include "forms/QYLFormWidgets.h"
#include "pdfkit/values/QYLPDFValue.h"
#include "platform/AppPaths.h"

#include <gtest/gtest.h>

namespace FormTest {

inline QVariant name(const QString &text) { return QYLPDFValue::name(text); }
inline QYLIndirectObjectPtr object(int num, const QVariantMap &dict) { return QYLIndirectObject::create(num, 0, dict); }
inline QVariant refTo(const QYLIndirectObjectPtr &o) { return QYLPDFValue::fromObject(o); }
inline QVariantList refs(const QList<QYLIndirectObjectPtr> &list)
{
    QVariantList out;
    for (const auto &o : list) out << refTo(o);
    return out;
}
inline QString text(const QVariant &v) { return QYLPDFValue::content(QYLPDFValue::resolved(v)); }
// A PDF rectangle holds two corners, so rect(10, 20, 30, 40) gives [10 20 40 60].
inline QVariantList rect(double x, double y, double w, double h) { return { x, y, x + w, y + h }; }

// A form over an AcroForm dictionary whose /Fields are `roots`, with no document.
inline std::shared_ptr<QYLAcroForm> formOf(const QList<QYLIndirectObjectPtr> &roots, QVariantMap extra = {})
{
    // A Fields entry passed in `extra` is overwritten, since insert replaces the value of an equal
    // key.
    extra.insert(QStringLiteral("Fields"), refs(roots));
    return QYLAcroForm::create(extra, nullptr);
}

class FormTestBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestSupport::freshHome();
        AppPaths::ensureFolders();
        QYLAcroForm::install();
    }
    // The factory is shared by the whole process, so an empty one goes back and the next test does
    // not inherit this form.
    void TearDown() override { QYLForm::setFactory({}); }
    QString path(const char *name) const { return AppPaths::documents() + QLatin1Char('/') + QLatin1String(name); }
};

} // namespace FormTest
