#pragma once
// A stand-in for the rich-text screen's web page: it keeps the content's inner HTML and body
// text, answers the screen's state poll from a state the test sets, and records every script.
// Answers are delivered later (on the event loop, or held until release() when `holdAnswers`).
#include "annotations/editors/RichTextEditorViewController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTextDocumentFragment>
#include <QTimer>

#include <deque>
#include <functional>

class FakeRichTextPage : public QYLRichTextPage {
public:
    static inline FakeRichTextPage *last = nullptr;
    // What the next pages start with.
    static inline bool loadOk = true;
    static inline bool holdAnswersByDefault = false;

    FakeRichTextPage() : holdAnswers(holdAnswersByDefault) { last = this; }
    ~FakeRichTextPage() override
    {
        if (last == this) last = nullptr;
    }

    // Installs the factory (every screen made from now on gets a new fake) or removes it.
    static void install()
    {
        RichTextEditorViewController::setPageFactory([](RichTextEditorViewController *) { return new FakeRichTextPage; });
    }
    static void uninstall() { RichTextEditorViewController::setPageFactory({}); }

    void load(const QString &source, std::function<void(bool)> finished) override
    {
        loadedSource = source;
        deliver([finished] { finished(loadOk); });
    }

    void runJavaScript(const QString &script, std::function<void(const QVariant &)> result) override
    {
        scripts << script;
        static const QString setPrefix = QStringLiteral("document.getElementById('content').innerHTML = ");
        QVariant answer;
        if (script.startsWith(setPrefix)) {
            QString json = script.mid(setPrefix.size());
            if (json.endsWith(QLatin1Char(';'))) json.chop(1);
            innerHTML = QJsonDocument::fromJson("[" + json.toUtf8() + "]").array().at(0).toString();
            textContent = QTextDocumentFragment::fromHtml(innerHTML).toPlainText();
        } else if (script == QLatin1String("document.getElementById('content').innerHTML")) {
            answer = innerHTML;
        } else if (script == QLatin1String("document.body.textContent")) {
            answer = textContent;
        } else if (script == RichTextEditorViewController::pollScript()) {
            ++polls;
            answer = pollAnswer.isValid() ? pollAnswer : QVariant(stateJson());
        } else if (script == QLatin1String("document.queryCommandValue('fontSize')")) {
            answer = QString::number(fontSize);
        } else if (script == QLatin1String("document.execCommand(\"Bold\")")) {
            bold = !bold;
        }
        if (result) deliver([result, answer] { result(answer); });
    }

    QString stateJson() const
    {
        QJsonObject o{{QStringLiteral("bold"), bold},          {QStringLiteral("italic"), italic},
                      {QStringLiteral("underline"), underline}, {QStringLiteral("fontSize"), QString::number(fontSize)},
                      {QStringLiteral("foreColor"), foreColor}, {QStringLiteral("fontName"), fontName},
                      {QStringLiteral("backColor"), backColor}, {QStringLiteral("undo"), undo},
                      {QStringLiteral("redo"), redo}};
        return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    // Delivers the held answers, in order.
    void release()
    {
        while (!held.empty()) {
            auto f = std::move(held.front());
            held.pop_front();
            f();
        }
    }
    int pending() const { return int(held.size()); }
    int count(const QString &script) const { return int(scripts.count(script)); }

    bool holdAnswers = false;
    QString loadedSource;
    QString innerHTML, textContent;
    QStringList scripts;
    QVariant pollAnswer; // when set, the poll's raw answer
    int polls = 0;
    bool bold = false, italic = false, underline = false, undo = false, redo = false;
    int fontSize = 3;
    QString foreColor = QStringLiteral("rgb(0, 0, 0)"), fontName = QStringLiteral("Helvetica"), backColor = QStringLiteral("rgba(0, 0, 0, 0)");

private:
    void deliver(std::function<void()> f)
    {
        if (holdAnswers) held.push_back(std::move(f));
        else QTimer::singleShot(0, [f = std::move(f)] { f(); });
    }
    std::deque<std::function<void()>> held;
};
