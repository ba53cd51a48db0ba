#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class SitesManagerService;

// Transfer progress on standard error: one redrawn bar on a terminal, plain lines otherwise.
class CliProgress : public QObject {
    Q_OBJECT
public:
    explicit CliProgress(SitesManagerService *manager, QObject *parent = nullptr);

private:
    void onUploadsChanged(qint64 id);
    QString labelOf(qint64 id) const;

    SitesManagerService *m_manager;
    bool m_terminal;
    QHash<qint64, int> m_shown; // last percentage printed per site
};
