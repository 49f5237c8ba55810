#pragma once
// The start of a run as far as handed-over files go. Called by the entry point after
// the application delegate is made and before it launches:
//  - when another instance of this application home is running, the files of the
//    command line go to it and this run should end (answers false);
//  - otherwise this run becomes the running instance, takes the files later launches
//    hand over, and queues the command line's files for the launch (answers true).
#include <QStringList>

class QObject;

namespace QYLOpenInStartup {
bool begin(const QStringList &arguments, QObject *owner);
}
