#pragma once
// Localisation of whole widget trees: every text is replaced by its entry in the
// localisation table (the text is the key; a missing entry leaves it unchanged).
//   label, button: its text;  line edit: text and placeholder;  text edit: its text;
//   date/time edit: nothing;  tab bar: each tab's text;  tool bar, menu bar, menu:
//   each action;  action: its text, then the widget of a widget action;
//   any other widget: each child widget, recursively.
// A label, button, line edit or text edit does not pass the call on to its children.
class QObject;
class QWidget;
class QAction;

namespace UIKitLocalizable {
void displayLocalized(QObject *object);
void displayLocalized(QWidget *widget);
void displayLocalized(QAction *action);
}
