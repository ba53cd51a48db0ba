/*
 * Stores the services and callbacks it is given. Its operations are coroutines that complete at
 * once, without reading their arguments or using either stored member.
 */
#include "services/sites-manager/site-downloader.service.h"

SiteDownloader::SiteDownloader(SiteWorkflowServices services, SiteOperationCallbacks callbacks)
    : m_services(services)
    , m_callbacks(std::move(callbacks))
{
}

QCoro::Task<void> SiteDownloader::startDownload(SiteModel, bool, bool)
{
    co_return;
}

QCoro::Task<void> SiteDownloader::downloadSelectedFiles(QStringList, QString, LogDetails, SiteModel, QString, bool)
{
    co_return;
}

QCoro::Task<void> SiteDownloader::_startFullDownload(SiteModel)
{
    co_return;
}

QCoro::Task<void> SiteDownloader::_startPartialDownload(SiteModel)
{
    co_return;
}
