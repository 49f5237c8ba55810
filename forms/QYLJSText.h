#pragma once
// The texts of the form script libraries, stored in the executable as UTF-8 resources
// (":/forms/js/<name>.js") and loaded into every form engine in the order of kLoadOrder.
#include <QString>
#include <QStringList>

class QYLJSText {
public:
    static QString AFormJS();
    static QString AppJS();
    static QString DocJS();
    static QString EScriptStringJS();
    static QString EventJS();
    static QString FieldJS();
    static QString sprintfJS();
    static QString UtilJS();
    static QString dateJS();

    // The text of a library by name ("AForm", "App", "Doc", "EScriptString", "Event",
    // "Field", "sprintf", "Util", "date"); a null string for any other name.
    static QString javascriptForLibraryName(const QString &name);
    // Later libraries use what earlier ones define.
    static QStringList loadOrder();
};
