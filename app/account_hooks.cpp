#include "app/account_hooks.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/language_switch.h"
#include "app/shop/shop_frame.h"
#include "app/workspace_view.h"

void CProgramAccountView::ReloadShopPage()
{
    CShopWindows::ReloadShopPage();
}

bool CProgramAccountView::HasShop()
{
    return CShopWindows::HasShop();
}

void CProgramAccountView::ShowShop(bool shown)
{
    // The window there is when the call runs on the user-interface thread:
    // one opened or closed meanwhile is taken as it is then.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [shown] {
            if (CShopFrame* frame = CShopWindows::Current())
                frame->setVisible(shown);
        },
        Qt::QueuedConnection);
}

void CProgramAccountView::RefreshToolPanel()
{
    CShopWindows::RefreshAdvertisement();
    CWorkspaceView* view = ViewOf(m_link);
    if (view == nullptr)
        return;
    // Asking the control worker is safe from any thread; the tab the rights
    // allow is the user-interface thread's to choose.
    view->Program().NotifyControl();
    QMetaObject::invokeMethod(
        view,
        [link = m_link] {
            if (CWorkspaceView* current = ViewOf(link))
                current->Program().RefreshPanelForAccess();
        },
        Qt::QueuedConnection);
}

void CProgramAccountView::UpdatePageButtons(bool back, bool forward)
{
    CShopWindows::UpdatePageButtons(back, forward);
}

void CProgramAccountView::ApplyServerLanguage(const CString& code)
{
    SetLanguage(code, 0, 0);
}

CPanelAccountState CProgramPanelAccount::ReadAccount() const
{
    const CAccountState state = m_account.Snapshot();
    CPanelAccountState shown;
    shown.serverKnown = m_account.HasServerInfo();
    shown.serverSet = m_account.IsServerSet();
    shown.searching = m_account.searching.load();
    shown.autoLoggingIn = m_account.autoLoginRunning.load();
    shown.userName = state.userName;
    shown.canEdit = m_account.CanEdit();
    shown.updateText = state.updateText;
    return shown;
}
