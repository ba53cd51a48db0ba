#pragma once

#include <QWidget>

class BigButtonWrapperWidget;
class ButtonWidget;
class LocalFolderBreadcrumbWidget;
class LocalFolderController;
class TextLabelWidget;

// The choice of the local root folder: the folder's badge and name, the breadcrumb bar,
// "Browse..." and, across the bottom, "Continue".
class LocalFolderScreen : public QWidget {
    Q_OBJECT
public:
    explicit LocalFolderScreen(QWidget *parent = nullptr);

    LocalFolderBreadcrumbWidget *breadcrumbBar() const { return m_bar; }
    TextLabelWidget *folderName() const { return m_name; }
    ButtonWidget *browseButton() const { return m_browse; }
    BigButtonWrapperWidget *continueButton() const { return m_continue; }

private:
    void showBreadcrumbs();
    void showContinue();

    LocalFolderController *m_controller;
    TextLabelWidget *m_name;
    LocalFolderBreadcrumbWidget *m_bar;
    ButtonWidget *m_browse;
    BigButtonWrapperWidget *m_continue;
};
