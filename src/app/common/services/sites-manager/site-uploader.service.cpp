/*
 * Stores the services and callbacks it is given. Its operations, the archive upload among them,
 * are coroutines that complete at once, without reading their arguments or using either stored
 * member.
 */
#include "services/sites-manager/site-uploader.service.h"

SiteUploader::SiteUploader(SiteWorkflowServices services, SiteOperationCallbacks callbacks)
    : m_services(services)
    , m_callbacks(std::move(callbacks))
{
}

QCoro::Task<void> SiteUploader::startUpload(SiteModel, bool)
{
    co_return;
}

QCoro::Task<void> SiteUploader::uploadSelectedFiles(QStringList, QString, LogDetails, SiteModel, QString, bool)
{
    co_return;
}

QCoro::Task<void> SiteUploader::startArchiveUpload(QString)
{
    co_return;
}

QCoro::Task<void> SiteUploader::_startFullUpload(SiteModel)
{
    co_return;
}

QCoro::Task<void> SiteUploader::_startPartialUpload(SiteModel)
{
    co_return;
}
