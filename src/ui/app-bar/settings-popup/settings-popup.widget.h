/*
 * Declares the settings dialog's widget, which finds its controllers inside a view scope it owns.
 * The constructor builds the rows, boxes and buttons and keeps plain pointers to them, which the
 * accessors hand out. Taps belong to a row, and the state it shows belongs to its box.
 */
#pragma once

#include "core/registry/view-scope.h"

#include <QWidget>

class ButtonWidget;
class LocalFolderBreadcrumbWidget;
class LocalFolderController;
class MyCheckboxWidget;
class MyInkWell;
class SettingsPopupController;

// The settings dialog: startup and behaviour, sync, storage and support. A click anywhere
// on a checkbox row runs that row's action.
class SettingsPopupWidget : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPopupWidget(QWidget *parent = nullptr);
    // Deletes the child widgets itself, ahead of m_view, because the boxes watch values inside the
    // controller.
    ~SettingsPopupWidget() override;

    SettingsPopupController *controller() const { return m_controller; }

    // The widgets handed out here and below belong to the dialog's widget tree, so the pointers
    // must not be deleted or kept beyond the dialog's life.
    MyInkWell *showInDockRow() const { return m_showInDockRow; }
    MyInkWell *showInToolbarRow() const { return m_showInToolbarRow; }
    MyInkWell *openAtStartupRow() const { return m_openAtStartupRow; }
    MyInkWell *syncRemoveRemoteRow() const { return m_syncRemoveRemoteRow; }
    MyCheckboxWidget *showInDockBox() const { return m_showInDockBox; }
    MyCheckboxWidget *showInToolbarBox() const { return m_showInToolbarBox; }
    MyCheckboxWidget *openAtStartupBox() const { return m_openAtStartupBox; }
    MyCheckboxWidget *syncRemoveRemoteBox() const { return m_syncRemoveRemoteBox; }
    LocalFolderBreadcrumbWidget *breadcrumb() const { return m_breadcrumb; }
    ButtonWidget *changeLocationButton() const { return m_changeLocation; }
    ButtonWidget *downloadLogButton() const { return m_downloadLog; }
    ButtonWidget *contactSupportButton() const { return m_contactSupport; }
    ButtonWidget *checkForUpdatesButton() const { return m_checkForUpdates; }
    QWidget *closeButton() const { return m_close; }

private:
    // The dialog is the view its controllers belong to: they are built here, when the
    // dialog opens, and disposed with it.
    ViewScope m_view {QStringLiteral("settings")};
    // Has to stay declared after m_view: members are initialised in order of declaration, so the
    // scope exists when the constructor looks the controllers up.
    SettingsPopupController *m_controller;
    LocalFolderController *m_localFolder;
    MyInkWell *m_showInDockRow = nullptr;
    MyInkWell *m_showInToolbarRow = nullptr;
    MyInkWell *m_openAtStartupRow = nullptr;
    MyInkWell *m_syncRemoveRemoteRow = nullptr;
    MyCheckboxWidget *m_showInDockBox = nullptr;
    MyCheckboxWidget *m_showInToolbarBox = nullptr;
    MyCheckboxWidget *m_openAtStartupBox = nullptr;
    MyCheckboxWidget *m_syncRemoveRemoteBox = nullptr;
    LocalFolderBreadcrumbWidget *m_breadcrumb = nullptr;
    ButtonWidget *m_changeLocation = nullptr;
    ButtonWidget *m_downloadLog = nullptr;
    ButtonWidget *m_contactSupport = nullptr;
    ButtonWidget *m_checkForUpdates = nullptr;
    // Made by the popup frame, not by this class, which only remembers it.
    QWidget *m_close = nullptr;
};
