#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <memory>

class ButtonWidget;
class DownloadPopupController;
class TextLabelWidget;

// The bulk-download dialog's rows: the account's sites not yet on this computer.
class DownloadSitesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit DownloadSitesModel(DownloadPopupController *controller, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Inverts the row's choice, unless a download runs.
    void toggle(int row);

private:
    DownloadPopupController *m_controller;
};

// Paints a site row: checkbox, icon space, title and grey address cut with an ellipsis,
// size at the right end; a click on the row or Space toggles it.
class DownloadSiteDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int rowHeight = 44;
    // How strongly a row's checkbox shows while it cannot be used.
    static constexpr double disabledOpacity = 0.45;

    explicit DownloadSiteDelegate(DownloadSitesModel *model, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;

private:
    DownloadSitesModel *m_model;
};

// The list asks for the height of its rows; a short window gets at least a few rows and a scroll bar.
class SitesListView : public QListView {
    Q_OBJECT
public:
    static constexpr int shortestRows = 3;

    explicit SitesListView(QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

// The bulk-download dialog: pick any number of the account's sites and download them at once.
// Each build starts a fresh controller, so every opening starts with nothing selected.
class DownloadPopupWidget : public QWidget {
    Q_OBJECT
public:
    // A fresh controller over the registered services.
    explicit DownloadPopupWidget(QWidget *parent = nullptr);
    // Over the given controller, which is registered in place of any earlier one.
    explicit DownloadPopupWidget(std::unique_ptr<DownloadPopupController> controller, QWidget *parent = nullptr);

    DownloadPopupController *controller() const { return m_controller; }
    QListView *list() const { return m_list; }
    ButtonWidget *downloadButton() const { return m_download; }
    ButtonWidget *selectAllButton() const { return m_selectAll; }
    ButtonWidget *selectNoneButton() const { return m_selectNone; }
    TextLabelWidget *emptyText() const { return m_emptyText; }

    // Wide when the window allows; the dialog frame narrows it to the window.
    QSize sizeHint() const override;

private:
    void showState();

    DownloadPopupController *m_controller;
    DownloadSitesModel *m_model;
    QListView *m_list;
    TextLabelWidget *m_emptyText;
    ButtonWidget *m_download;
    ButtonWidget *m_selectAll;
    ButtonWidget *m_selectNone;
};
