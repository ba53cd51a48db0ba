#pragma once

#include "core/updates/app-version.h"

#include <QWidget>

class ButtonWidget;
class ProgressCircleWidget;
class TextLabelWidget;
class UpdateService;

// The about dialog: a small spinner while the version information is read, then the logo on
// a white rounded square, the app's name, "Version X (B)", the copyright line and
// "Check for Updates" (shown when an update service is given).
class AboutPopupWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int contentWidth = 360;

    explicit AboutPopupWidget(UpdateService *updates, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    ProgressCircleWidget *spinner() const { return m_spinner; }
    QWidget *details() const { return m_details; }
    TextLabelWidget *versionLabel() const { return m_version; }
    TextLabelWidget *copyrightLabel() const { return m_copyright; }
    ButtonWidget *checkForUpdatesButton() const { return m_check; }

    static QString versionText(const AppVersion::Info &info);
    static QString copyrightText(int year);

Q_SIGNALS:
    void loaded();

private:
    QCoro::Task<void> load();
    void showInfo(const AppVersion::Info &info);

    UpdateService *m_updates;
    ProgressCircleWidget *m_spinner;
    QWidget *m_details;
    TextLabelWidget *m_version;
    TextLabelWidget *m_copyright;
    ButtonWidget *m_check = nullptr;
    bool m_loading = true;
};
