// The account's reach into the windows: its calls come from the account
// thread and act on the shop's window on the user-interface thread.
#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "app/account_hooks.h"
#include "app/shop/shop_frame.h"

namespace {

// An account that asks for nothing.
class IdleShopAccount : public IShopAccount {
public:
    void RequestPage(int) override {}
    void RequestHistoryBack() override {}
    void RequestHistoryForward() override {}
    bool ShowsLoginForm() override { return false; }
    CString GetAdvertisement() override { return CString(); }
    void GetPageButtons(bool& back, bool& forward) override { back = forward = false; }
};

// Runs the user-interface thread's queue until done holds (seconds at most).
bool RunEventsUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 10000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// As the account thread makes the call.
void FromAccountThread(const std::function<void()>& call)
{
    std::thread account(call);
    account.join();
}

// A publish hides the shop's window from the account thread and shows it
// again when it ends, whether it went through or failed (the same pair of
// calls); with no window the calls do nothing and open none.
TEST(ProgramAccountView, APublishHidesTheShopWindowAndShowsItAgain)
{
    CProgramAccountView view;
    FromAccountThread([&] { view.ShowShop(false); });
    FromAccountThread([&] { view.ShowShop(true); });
    QCoreApplication::processEvents();
    EXPECT_FALSE(CShopWindows::HasShop());

    IdleShopAccount account;
    CShopFrame* frame =
        CShopWindows::Open(account, [](CShopView& shopView, IShopWindow&, NExplorer::IImageFetch& fetch) {
            return std::make_unique<NExplorer::CExplorer>(&shopView, &fetch);
        });
    ASSERT_TRUE(frame->isVisible());
    const QRect placed = frame->geometry();

    for (const char* outcome : {"published", "failed"}) {
        SCOPED_TRACE(outcome);
        FromAccountThread([&] { view.ShowShop(false); });
        EXPECT_TRUE(RunEventsUntil([&] { return !frame->isVisible(); })) << "hidden while it runs";
        EXPECT_TRUE(CShopWindows::HasShop()) << "hidden, not closed";
        FromAccountThread([&] { view.ShowShop(true); });
        EXPECT_TRUE(RunEventsUntil([&] { return frame->isVisible(); })) << "shown after";
        EXPECT_EQ(frame->geometry(), placed);
    }
    CShopWindows::Close();
    EXPECT_FALSE(CShopWindows::HasShop());
}

} // namespace
