#pragma once
// The cloud document container, behind a provider of our own: Linux has no such service, so
// the application's container logic asks the provider installed here. The product's provider
// is signed out: it reports no container, so storing in the container stays unavailable.
#include <QObject>
#include <QUrl>
#include <memory>

class QYLContainerProvider : public QObject {
    Q_OBJECT
public:
    ~QYLContainerProvider() override = default;

    // The container's location; empty when no one is signed in.
    virtual QUrl containerURL() const = 0;

    // The provider in use: the one installed, else the signed-out one. Any thread.
    static std::shared_ptr<QYLContainerProvider> current();
    // Installs a provider (none puts the signed-out one back). Any thread.
    static void install(std::shared_ptr<QYLContainerProvider> provider);

signals:
    // The signed-in identity changed (signed in, out, or another account).
    void identityChanged();
};

// The product's provider: no one is signed in.
class QYLSignedOutContainerProvider final : public QYLContainerProvider {
    Q_OBJECT
public:
    QUrl containerURL() const override { return QUrl(); }
};
