#pragma once
// Where a file lives. The provider answers the library's manager for -1, 5, 6 and any value
// without a manager of its own.
#include <QtGlobal>

using QYLDocumentType = qint64;

inline constexpr QYLDocumentType QYLDocumentTypeUnassigned = -1;   // until a manager sets it
inline constexpr QYLDocumentType QYLDocumentTypeLocal = 1;         // the library on the device
inline constexpr QYLDocumentType QYLDocumentTypeICloud = 2;        // the cloud document container
inline constexpr QYLDocumentType QYLDocumentTypeDropbox = 3;       // the mirror of a Dropbox account
inline constexpr QYLDocumentType QYLDocumentTypeGoogleDrive = 4;   // the mirror of a Google Drive account
inline constexpr QYLDocumentType QYLDocumentTypeBox = 5;
inline constexpr QYLDocumentType QYLDocumentTypeOneDrive = 6;

// The cloud services' own numbers for their accounts.
inline constexpr int QYLCloudTypeDropbox = 7;
inline constexpr int QYLCloudTypeGoogleDrive = 8;
inline constexpr int QYLCloudTypeOneDrive = 9;
inline constexpr int QYLCloudTypeBox = 10;
