#pragma once

#include <QtGlobal>

namespace devserver {

struct ServiceContext;

// The three small sites the demo account starts with on a new data folder (--demo):
// pages, a style sheet, images, nested folders and a file name with a blank, so the app
// has something real to download.
void createDemoSites(ServiceContext &context, qint64 accountId);

} // namespace devserver
