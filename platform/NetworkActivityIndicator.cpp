/*
 * Keeps the activity count without a mutex.
 */
#include "platform/NetworkActivityIndicator.h"

NetworkActivityIndicator &NetworkActivityIndicator::sharedManager()
{
    static NetworkActivityIndicator *indicator = new NetworkActivityIndicator;
    return *indicator;
}

void NetworkActivityIndicator::incrementActivityCount() { m_count.fetch_add(1); }

void NetworkActivityIndicator::decrementActivityCount()
{
    int count = m_count.load();
    // A failed exchange reloads count, so the zero test is repeated on the fresh value before each
    // retry.
    while (count > 0 && !m_count.compare_exchange_weak(count, count - 1)) {
    }
}
