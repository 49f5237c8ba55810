#pragma once
// The start of a run as far as handed-over files go. Called by the entry point after
// the application delegate is made and before it launches:
//  - when no other run of this application home is there, this run becomes the running
//    instance: it removes the hand-over copies and unpacking folders a run that ended
//    abruptly left behind, takes the files later launches hand over (and brings its
//    window forward for them), and takes the command line's files for the launch
//    (Launch);
//  - otherwise the files of the command line go to the running instance, or, with no
//    files, the running instance is asked to bring its window forward, and this run
//    ends (HandedOver). When the running instance does not acknowledge, this run says
//    so on the standard error and ends too (Failed): two runs on one home would write
//    the same settings, library and caches.
#include "app/openin/QYLOpenInChannel.h"
#include <QStringList>

class QObject;

namespace QYLOpenInStartup {
enum class Outcome { Launch, HandedOver, Failed };
// `timeoutMs`: how long to wait for a running instance to connect and to answer.
Outcome begin(const QStringList &arguments, QObject *owner, int timeoutMs = QYLOpenInChannel::kDefaultTimeoutMs);
}
