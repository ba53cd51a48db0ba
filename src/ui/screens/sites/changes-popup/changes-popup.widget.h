#pragma once

#include "core/models/site.model.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QProperty>
#include <QWidget>
#include <memory>

class ButtonWidget;
class ChangesPopupController;
class ComparePagesWidget;
class FileListWidget;
class MyCheckboxWidget;
class TextLabelWidget;

// The changed-files dialog's rows over the controller's files: one row per file, with
// the texts and colours of its kind.
class ChangedFilesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ChangedFilesModel(ChangesPopupController *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void toggle(int row);

private:
    ChangesPopupController *m_controller;
    QDateTime m_now;
};

// The changed-files dialog of one website: the header with its select-all box and counts,
// the list of files, and the action, discard and cancel buttons.
class ChangesPopupWidget : public QWidget {
    Q_OBJECT
public:
    ChangesPopupWidget(SiteModel site, std::shared_ptr<ChangesPopupController> controller, QWidget *parent = nullptr);

    ChangesPopupController *controller() const { return m_controller.get(); }
    MyCheckboxWidget *headerCheckbox() const { return m_headerCheckbox; }
    TextLabelWidget *headerLabel() const { return m_headerLabel; }
    FileListWidget *fileList() const { return m_list; }
    ButtonWidget *actionButton() const { return m_action; }
    ButtonWidget *discardButton() const { return m_discard; }
    ButtonWidget *cancelButton() const { return m_cancel; }
    ComparePagesWidget *pages() const { return m_pages; }

private:
    void showSelection();

    SiteModel m_site;
    std::shared_ptr<ChangesPopupController> m_controller;
    QProperty<bool> m_allSelected;
    bool m_togglingAll = false;
    MyCheckboxWidget *m_headerCheckbox;
    TextLabelWidget *m_headerLabel;
    FileListWidget *m_list;
    ChangedFilesModel *m_model;
    ButtonWidget *m_action;
    ButtonWidget *m_discard;
    ButtonWidget *m_cancel;
    ComparePagesWidget *m_pages;
    QColor m_accent;
};
