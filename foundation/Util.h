#pragma once
// The small decisions that the whole system shares: platform and device tests, date,
// PDF-date, size and colour texts, the annotation author, body tags of rich text, supported
// file types and the feedback mail's address. No widgets: the operations that present
// something (alerts, the top-most screen, the mail hand-off) are UtilUI's (frame/UtilUI.h).
// The string, number and date functions are pure and run anywhere.
#include "platform/graphics/QYLColor.h"
#include <QColor>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <QVariantMap>

struct QYLColorComponents {
    qint32 r = 0;
    qint32 g = 0;
    qint32 b = 0;
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 0;
};

class Util {
public:
    // Texts.
    static QString productTitle();                          // the localised "Folivex 4"
    // The application's name in window titles and on the desktop.
    static constexpr const char *kApplicationName = "Folivex";
    // The title of the application's window: "<document name> — Folivex" while a document is
    // open, "Folivex" without one. The name shows as it is ("[*]" is not taken as the
    // window's modified mark).
    static QString windowTitle(const QString &documentName = QString());
    static constexpr const char *kProductName = "Folivex 4";
    // The user default holding the address feedback mails go to (none built in).
    static constexpr const char *kFeedbackAddressKey = "QYLFeedbackEmailAddress";
    static constexpr const char *kAnnotationAuthorKey = "QYLSettingAnnotAuthor";

    // Platform and device tests. The system version is the running system's version
    // number (as a single-precision value read from the start of its text); the forms
    // with an argument test the given version text.
    static QString systemVersion();
    static bool checkiOSGreaterOrEqual5_0();
    static bool checkiOSGreaterOrEqual6_0();
    static bool isIOS5();
    static bool isIOS7OrGreater();
    static bool isIOS8orGreater();
    static bool checkiOSGreaterOrEqual5_0(const QString &version);
    static bool checkiOSGreaterOrEqual6_0(const QString &version);
    static bool isIOS5(const QString &version);
    static bool isIOS7OrGreater(const QString &version);
    static bool isIOS8orGreater(const QString &version);
    static bool isIphone5();
    static double deviceScreenWidth();
    static double deviceScreenHeight();
    static double onePixelBorderWidth();
    static bool checkCameraAvailable();

    // Strings and numbers.
    static QString trimString(const QString &s);
    static bool isNumeric(const QString &s);
    static bool isInteger(const QString &s);
    // "%.02f <unit>" with B, KB, MB, GB, TB; values of 1024 TB and more stay in TB.
    static QString transformedSizeValue(double bytes);

    // Dates (current locale and time zone).
    static QString getLastModifiedDataFromDate(const QDateTime &date);
    static QString getLastOpenFileFromDate(const QDateTime &date);
    static bool checkDateIsToday(const QDateTime &date);
    static bool checkDateIsYesterday(const QDateTime &date);
    static QString PDFDateStringFromDate(const QDateTime &date);
    static QDateTime dateFromPDFString(const QString &text);
    // The date and time of a PDF date read as local time, its zone ignored.
    static QDateTime dateWithoutTimeZoneFromPDFString(const QString &text);

    // Colours. A null text gives the clear colour; a text shorter than six characters
    // gives no colour (an invalid QColor).
    static QColor colorFromHexValue(const QString &hex);
    // By the colour's model: gray gives equal r, g, b; RGB its components; any other
    // model (CMYK) every field 0. An invalid colour is taken as the clear colour.
    static QYLColorComponents rgbColorFromColor(const QYLColor &color);
    // A QColor is an RGB colour (a CMYK QColor gives every field 0).
    static QYLColorComponents rgbColorFromColor(const QColor &color);

    // Rich text.
    static QString flattenHTML(const QString &html);     // null when there is no body
    static QString getBodyTagHTML(const QString &html);  // "" when there is no body tag

    // Others.
    // The author of new annotations: the "QYLSettingAnnotAuthor" setting when it is a non-empty
    // string, else the account's name (see accountAuthorName), else the host's name.
    static QString getAuthor();
    // The name an account goes by: the full name of its passwd GECOS field (the part before
    // the first comma, trimmed, a "&" standing for the capitalised login name), else the login
    // name. Both in the system's 8-bit encoding.
    static QString accountAuthorName(const QByteArray &gecos, const QByteArray &login);
    // True when the file's extension (lower-cased) is one the web document viewer opens.
    static bool isFileTypeSupported(const QString &path);
    // The mailto: URL of the feedback mail.
    static QUrl feedbackMailUrl();

    // The parameters of a URL: for mailto:, "recipient" and the query's entries; for
    // other URLs the entries of the path's parameter string (after ";").
    QVariantMap parameterDictionaryFromURL(const QUrl &url) const;
};
