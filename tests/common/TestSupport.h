#pragma once
// Helpers shared by the test programs.
#include <QString>
#include <QByteArray>
#include <functional>
#include <QTemporaryDir>
#include <csignal>
#include <sys/resource.h>

namespace TestSupport {
// The fresh FOLIVEX_HOME of this test process (made by the test main).
QString home();
// Replaces FOLIVEX_HOME with a new empty folder and resets the path cache.
QString freshHome();
// Processes Qt events until `done` answers true or `timeoutMs` passes. Answers done().
bool waitFor(const std::function<bool()> &done, int timeoutMs = 5000);
// Writes bytes to a file (creating folders). Answers false on failure.
bool writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);

// Switches the C library (and Qt's default locale) to a German locale, so that printf-style
// formatting writes decimal commas; when the system has none, one is generated with
// localedef into `dir` (the package list installs `locales`). Answers whether the C
// library took it; restoreCLocale() switches both back.
bool setCommaLocale(QTemporaryDir &dir);
void restoreCLocale();

// While it lives, every write beyond `bytes` of any file of this process fails (EFBIG);
// SIGXFSZ is ignored so that the write reports instead of ending the process. Holds for root.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = m_saved;
        lowered.rlim_cur = bytes;
        m_lowered = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() { restore(); }
    // Ends the limit early (once; the destructor then does nothing).
    void restore()
    {
        if (m_restored) return;
        m_restored = true;
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    // Whether the limit is in force.
    bool lowered() const { return m_lowered; }

private:
    rlimit m_saved {};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_lowered = false;
    bool m_restored = false;
};
}
