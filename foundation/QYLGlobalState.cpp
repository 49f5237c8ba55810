/*
 * Reads the file-extension flag from the user defaults once, when the shared state is made;
 * setters change memory only.
 */
#include "foundation/QYLGlobalState.h"
#include "platform/UserDefaults.h"

QYLGlobalState::QYLGlobalState()
    : m_displayFileExt(UserDefaults::standard().boolForKey(QStringLiteral("QYLDisplayFileExtension")))
{
}

QYLGlobalState &QYLGlobalState::shareState()
{
    static QYLGlobalState state;   // made once, thread-safe
    return state;
}
