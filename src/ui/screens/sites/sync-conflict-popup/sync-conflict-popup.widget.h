#pragma once

#include "core/models/site.model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QWidget>
#include <memory>

class ButtonWidget;
class ComparePagesWidget;
class FileListWidget;
class SyncConflictPopupController;

// The conflict dialog's rows over the controller's conflicts.
class ConflictsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ConflictsModel(SyncConflictPopupController *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    SyncConflictPopupController *m_controller;
    QDateTime m_now;
};

// The sync-conflict dialog of one website: the files changed on both sides, and the choice
// between the remote and the local version of the ticked ones. Closed by a click outside.
class SyncConflictPopupWidget : public QWidget {
    Q_OBJECT
public:
    SyncConflictPopupWidget(
        SiteModel site, std::shared_ptr<SyncConflictPopupController> controller, QWidget *parent = nullptr);

    SyncConflictPopupController *controller() const { return m_controller.get(); }
    FileListWidget *fileList() const { return m_list; }
    ButtonWidget *downloadButton() const { return m_download; }
    ButtonWidget *keepLocalButton() const { return m_keepLocal; }
    ComparePagesWidget *pages() const { return m_pages; }

private:
    void showSelection();

    SiteModel m_site;
    std::shared_ptr<SyncConflictPopupController> m_controller;
    FileListWidget *m_list;
    ButtonWidget *m_download;
    ButtonWidget *m_keepLocal;
    ComparePagesWidget *m_pages;
};
