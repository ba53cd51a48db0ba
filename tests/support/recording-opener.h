#pragma once

#include "core/feedback/url-opener.interface.h"

#include <QList>
#include <QUrl>

// Links and files the app opens are remembered, never handed to the system. An opener the
// app builds itself (through its platform) records into the shared `opened`.
class RecordingOpener : public UrlOpener {
public:
    static inline QList<QUrl> opened;

    explicit RecordingOpener(QList<QUrl> *into = &opened, bool accept = true)
        : m_into(into)
        , m_accept(accept)
    {
    }
    QCoro::Task<bool> open(QUrl url) override
    {
        m_into->append(url);
        co_return m_accept;
    }

private:
    QList<QUrl> *m_into;
    bool m_accept;
};
