/*
 * Two static slots hold the clients, index 0 for Dropbox and 1 for Box; the setters refill a slot
 * and the getters dereference it, so it must never be null.
 */
#include "app/openin/QYLOpenURLClient.h"

namespace {
std::shared_ptr<QYLOpenURLClient> &slot(int which)
{
    static std::shared_ptr<QYLOpenURLClient> clients[2] = {std::make_shared<QYLNoOpenURLClient>(),
                                                           std::make_shared<QYLNoOpenURLClient>()};
    return clients[which];
}

void replace(int which, std::shared_ptr<QYLOpenURLClient> client)
{
    // Null becomes a fresh refusing client, keeping the getters' dereference valid.
    slot(which) = client ? std::move(client) : std::make_shared<QYLNoOpenURLClient>();
}
}

QYLOpenURLClient &QYLOpenURLClients::dropboxSession() { return *slot(0); }
QYLOpenURLClient &QYLOpenURLClients::boxSession() { return *slot(1); }
void QYLOpenURLClients::setDropboxSession(std::shared_ptr<QYLOpenURLClient> client) { replace(0, std::move(client)); }
void QYLOpenURLClients::setBoxSession(std::shared_ptr<QYLOpenURLClient> client) { replace(1, std::move(client)); }
