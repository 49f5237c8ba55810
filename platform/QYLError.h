#pragma once
// An error as functions of the system return it: a domain, a code, a message and
// optionally the error that caused it. Functions report failure by their return
// value and fill an optional `QYLError *error` out slot.
#include <QString>
#include <QVariantMap>
#include <memory>

class QYLError {
public:
    QYLError() = default;
    QYLError(QString domain, int code, QString message = {}, QVariantMap userInfo = {});

    bool isNull() const { return m_domain.isEmpty() && m_code == 0; }
    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &message() const { return m_message; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    // The error that caused this one, or nullptr.
    const QYLError *underlyingError() const { return m_underlying.get(); }
    void setUnderlyingError(const QYLError &error);

    // "domain(code): message" for diagnostics; never contains secrets unless the message does.
    QString description() const;

    bool operator==(const QYLError &o) const { return m_domain == o.m_domain && m_code == o.m_code; }

    // Fills `slot` when the caller asked for the error; a no-op for nullptr.
    static void set(QYLError *slot, const QYLError &error) { if (slot) *slot = error; }
    static void set(QYLError *slot, QString domain, int code, QString message = {})
    {
        if (slot) *slot = QYLError(std::move(domain), code, std::move(message));
    }

private:
    QString m_domain;
    int m_code = 0;
    QString m_message;
    QVariantMap m_userInfo;
    std::shared_ptr<const QYLError> m_underlying;
};
