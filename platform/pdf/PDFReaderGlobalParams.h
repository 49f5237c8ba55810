#pragma once
// Poppler's process-wide parameters, made once for the whole application.
#include <QString>

// Makes Poppler's global parameters object unless it exists already: the data folder is
// the resources' "PDFData" folder (Poppler's own default when that folder is missing),
// the text encoding "UTF-8", and Poppler's error messages are switched off. Safe to call
// from any thread, any number of times; the reader calls it before opening a document,
// and the engines that use Poppler directly call it too.
void setupGlobalParams();

// The data folder the parameters were made with (empty for Poppler's default), after
// setupGlobalParams has run.
QString globalParamsDataFolder();
