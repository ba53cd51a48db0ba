#include "ui/desktop/popup-window-dialogs.gui.h"

#include "core/feedback/navigation.service.h"
#include "core/feedback/popup.service.h"
#include "core/registry/service-registry.h"
#include "core/updates/update.service.h"
#include "ui/about/about-popup.widget.h"
#include "ui/app-bar/settings-popup/settings-popup.widget.h"
#include "ui/navigation/navigation-stack.widget.h"
#include "ui/screens/download/download-popup/download-popup.widget.h"

namespace {

// Started, not awaited: the dialog closes itself (or by a click outside) and has no result.
void open(PopupService *popup, QWidget *content)
{
    auto shown = popup->show(content);
    Q_UNUSED(shown);
}

} // namespace

PopupWindowDialogs::PopupWindowDialogs(PopupService *popup)
    : m_popup(popup)
{
}

void PopupWindowDialogs::openDownload()
{
    open(m_popup, new DownloadPopupWidget);
}

void PopupWindowDialogs::openSettings()
{
    // One settings dialog at a time: a second one would share the first one's controller,
    // which goes when the first closes.
    NavigationStackWidget *root = NavigationStackWidget::find(QString::fromLatin1(NavigatorIds::root));
    if (root && root->findChild<SettingsPopupWidget *>())
        return;
    open(m_popup, new SettingsPopupWidget);
}

void PopupWindowDialogs::openAbout()
{
    UpdateService *updates
        = ServiceRegistry::instance().isRegistered<UpdateService>() ? Registry::find<UpdateService>() : nullptr;
    open(m_popup, new AboutPopupWidget(updates));
}
