#pragma once
// The sync manager's entry point for a full sync of every linked cloud. No cloud can
// be linked yet, so a request starts nothing; requests are counted.
class QYLCManager {
public:
    static void performFullSyncForAllCloud();
    static int fullSyncRequestCount();
    static void resetFullSyncRequestCount();
};
