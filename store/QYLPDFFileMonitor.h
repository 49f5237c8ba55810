#pragma once
// The monitor of the cloud document container's files, which the container manager keeps in
// its file manager's `fileMonitor`. It arrives with the container manager.
class QYLPDFFileMonitor;
