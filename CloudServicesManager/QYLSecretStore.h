#pragma once
// The cloud services' tokens, kept in the desktop's secret service through QtKeychain
// (service "Folivex", one key per cloud service: "Qylantha: <service>"). Nothing is ever
// written to a file: QtKeychain's insecure fallback stays off. When no secret service answers,
// values live in this process's memory only, and "QYLSecretStoreUnavailableNotification" is
// posted once per process. Main thread; answers arrive on it.
#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

inline const QString kQYLSecretStoreUnavailableNotification = QStringLiteral("QYLSecretStoreUnavailableNotification");

class QYLSecretStore : public QObject {
    Q_OBJECT
public:
    static QYLSecretStore &shared();

    // "Qylantha: <service>".
    static QString keyForService(const QString &service);

    // The value, or none when nothing is stored.
    void read(const QString &key, std::function<void(std::optional<QByteArray>)> done);
    void write(const QString &key, const QByteArray &value, std::function<void(bool kept)> done = {});
    void remove(const QString &key, std::function<void()> done = {});

    // True once a secret service failed to answer: values are kept in memory only.
    bool isMemoryOnly() const { return m_memoryOnly; }

private:
    QYLSecretStore();
    void becomeMemoryOnly();

    bool m_memoryOnly = false;
    bool m_posted = false;
    QHash<QString, QByteArray> m_memory;
};
