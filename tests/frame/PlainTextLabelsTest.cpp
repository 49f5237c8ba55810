// Names and messages from outside (file names, folder names, page titles, texts of documents)
// are shown as they are written: markup in them is text, never bold type or a loaded image.
#include "TestSupport.h"
#include "frame/NavigationController.h"
#include "frame/QYLProgressOverlay.h"
#include "frame/QYLToast.h"
#include "widgets/AlertView.h"
#include "widgets/QYLAlertPrompt.h"
#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {
// The label under `root` whose text holds `text`, or nullptr.
QLabel *labelHolding(QWidget *root, const QString &text)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->text().contains(text)) return label;
    if (auto *self = qobject_cast<QLabel *>(root); self && self->text().contains(text)) return self;
    return nullptr;
}
}

TEST(PlainTextLabels, MarkupInANameIsShownAsItIsWritten)
{
    const QString names[] = {QStringLiteral("<b>Report<b>.pdf"), QStringLiteral("<img src=\"cover.png\" width=\"900\">.pdf")};
    struct Case {
        const char *what;
        // Makes the widget showing `name`; answers its top widget.
        std::function<QWidget *(QWidget *window, const QString &name)> show;
    };
    const Case cases[] = {
        {"an alert's title", [](QWidget *w, const QString &n) { return new AlertView(n, QStringLiteral("m"), nullptr, QStringLiteral("OK"), {}, w); }},
        {"an alert's message",
         [](QWidget *w, const QString &n) { return new AlertView(QStringLiteral("t"), QStringLiteral("Could not save “%1”.").arg(n), nullptr, QStringLiteral("OK"), {}, w); }},
        {"a prompt's message",
         [](QWidget *w, const QString &n) { return new QYLAlertPrompt(QStringLiteral("Rename"), n, nullptr, QStringLiteral("Cancel"), QStringLiteral("OK"), w); }},
        {"a toast", [](QWidget *w, const QString &n) { return QYLToast::showMessage(w, n); }},
        {"a navigation bar's title",
         [](QWidget *w, const QString &n) {
             auto *bar = new NavigationBar(w);
             bar->setTitle(n);
             return bar;
         }},
        {"a progress overlay",
         [](QWidget *w, const QString &n) {
             QYLProgressOverlay *overlay = QYLProgressOverlay::showAddedTo(w, false);
             overlay->setLabelText(n);
             overlay->setDetailsLabelText(n);
             return overlay;
         }},
    };
    for (const QString &name : names) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ": " + name.toStdString());
            QWidget window;
            window.resize(1200, 800);
            window.show();
            QWidget *shown = c.show(&window, name);
            ASSERT_TRUE(shown);
            QLabel *label = labelHolding(shown, name);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            // A label on one line is as wide as the name's characters, markup included (as
            // rich text the tags would take no room, or an image its own).
            if (!label->wordWrap()) {
                const int written = QFontMetrics(label->font()).horizontalAdvance(label->text());
                EXPECT_GE(label->sizeHint().width(), std::min(written, label->maximumWidth()));
            }
            delete shown;
        }
    }
}
