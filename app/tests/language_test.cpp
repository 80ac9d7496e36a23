// The program's language: the stored choice read at start, and Qt's own
// dialogs following the dictionary's language, whichever thread switches it.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "app/program_command_host.h"
#include "app/shop/shop_frame.h"
#include "app/qt_translation.h"
#include "foundation/queues/message_queue.h"
#include "foundation/stream/settings.h"
#include "foundation/testing/wait_until.h"
#include "foundation/text/dictionary.h"
#include "shop/account/account_requests.h"

namespace {

namespace fs = std::filesystem;

const QString kChineseOpen = QString::fromUtf8("\xE6\x89\x93\xE5\xBC\x80"); // 打开

// An account thread that keeps the language requests it is sent.
class CLanguageRequests : public CAccountQueue {
public:
    std::vector<CString> Codes()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_codes;
    }

protected:
    void HandleRequest(CAccountRequest& request) override
    {
        const auto* language = std::get_if<account_request::CSetLanguage>(&request);
        if (language == nullptr)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_codes.push_back(language->code);
    }

private:
    std::mutex m_mutex;
    std::vector<CString> m_codes;
};

// Each test starts and ends in English, with the program's language services
// installed over a settings folder of its own.
class LanguageTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() / ("lumivor-language-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        SetConfigureDirectoryForTesting(m_folder);
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
        m_account.Start();
        SetLanguageServices(&m_services);
    }
    void TearDown() override
    {
        SetLanguage(u"en-us", 0, 1);
        SetLanguageServices(nullptr);
        m_account.Stop();
        SetConfigureDirectoryForTesting({});
        fs::remove_all(m_folder);
    }

    static QString QtOpenTitle()
    {
        QFileDialog dialog;
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        return dialog.windowTitle();
    }

    fs::path m_folder;
    CLanguageRequests m_account;
    std::vector<std::pair<CString, CString>> m_sent;
    CProgramLanguageServices m_services{m_account, [this](const CString& message, const CString& window) {
                                            m_sent.emplace_back(window, message);
                                        }};
};

TEST_F(LanguageTest, TheStoredLanguageIsSelectedAndToldButNotStoredAgain)
{
    const struct {
        const char16_t* stored; // null: no file
        bool read;
        int32_t language;
        std::vector<CString> told;
    } cases[] = {
        {nullptr, false, CDictionary::kEnglish, {}},
        {u"zh-cn", true, CDictionary::kChinese, {u"zh-cn"}},
        {u"en-us", true, CDictionary::kEnglish, {u"en-us"}},
        // An unknown code changes nothing.
        {u"fr-fr", true, CDictionary::kEnglish, {}},
    };
    const fs::path file = m_folder / "Language.bin";
    for (const auto& c : cases) {
        fs::remove_all(m_folder);
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
        m_services.ApplyToWindows(CDictionary::kEnglish);
        m_sent.clear();
        const size_t toldBefore = m_account.Codes().size();
        if (c.stored != nullptr) {
            SaveLanguage(c.stored);
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        const auto written = c.stored != nullptr ? fs::last_write_time(file) : fs::file_time_type();
        EXPECT_EQ(LoadLanguageSetting(), c.read);
        EXPECT_EQ(GetDictionary().GetLanguage(), c.language);
        EXPECT_TRUE(WaitUntil([&] { return m_account.IsIdle(); }, 5000));
        const std::vector<CString> codes = m_account.Codes();
        EXPECT_EQ(std::vector<CString>(codes.begin() + static_cast<std::ptrdiff_t>(toldBefore), codes.end()),
                  c.told);
        if (c.stored != nullptr) {
            EXPECT_EQ(fs::last_write_time(file), written) << "the setting was written again";
        }
        // The start comes before the pages: nothing is sent to them.
        EXPECT_TRUE(m_sent.empty());
        EXPECT_EQ(m_services.QtTranslation().IsInstalled(), c.language == CDictionary::kChinese);
    }
}

TEST_F(LanguageTest, QtsDialogsFollowTheLanguageFromAnyThread)
{
    ASSERT_EQ(QtOpenTitle(), QStringLiteral("Open"));

    // The account thread or the shop's command thread may switch.
    std::thread([] { SetLanguage(u"zh-cn", 0, 0); }).join();
    EXPECT_TRUE(WaitUntil(
        [&] {
            QCoreApplication::processEvents();
            return m_services.QtTranslation().IsInstalled();
        },
        5000));
    EXPECT_EQ(QtOpenTitle(), kChineseOpen);
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QString::fromUtf8("\xE5\x8F\x96\xE6\xB6\x88")); // 取消

    // The user's switch on the user-interface thread applies at once.
    SetLanguage(u"en-us", 0, 2);
    EXPECT_FALSE(m_services.QtTranslation().IsInstalled());
    EXPECT_EQ(QtOpenTitle(), QStringLiteral("Open"));
}

// The shop window's account, recording the pages it is asked to load.
class CPageRecordingShop : public IShopAccount {
public:
    void RequestPage(int page) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pages.push_back(page);
    }
    void RequestHistoryBack() override {}
    void RequestHistoryForward() override {}
    bool ShowsLoginForm() override { return false; }
    CString GetAdvertisement() override { return CString(); }
    void GetPageButtons(bool& back, bool& forward) override { back = forward = false; }
    std::vector<int> Pages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pages;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_pages;
};

// The display tab's switch runs on the user-interface thread, the server's
// language on the account thread; either reloads the shop's page (-1) so
// that the page's own texts follow, and a choice of the language shown
// already reloads nothing.
TEST_F(LanguageTest, ASwitchReloadsTheOpenShopPage)
{
    CPageRecordingShop shop;
    CShopFrame* frame =
        CShopWindows::Open(shop, [](CShopView& view, IShopWindow&, NExplorer::IImageFetch& fetch) {
            return std::make_unique<NExplorer::CExplorer>(&view, &fetch);
        });
    ASSERT_NE(frame, nullptr);
    const auto serveUntil = [&](const std::vector<int>& pages) {
        return WaitUntil(
            [&] {
                QCoreApplication::processEvents();
                return shop.Pages() == pages;
            },
            5000);
    };
    ASSERT_TRUE(SetLanguage(u"zh-cn", 0, 2));
    EXPECT_TRUE(serveUntil({-1})) << "the page stays in the old language";
    std::thread([] { SetLanguage(u"en-us", 0, 0); }).join();
    EXPECT_TRUE(serveUntil({-1, -1})) << "a switch of the account thread";
    ASSERT_TRUE(SetLanguage(u"en-us", 0, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(shop.Pages(), (std::vector<int>{-1, -1}));
    CShopWindows::Close();
}

TEST(QtTranslation, AMissingCatalogueLeavesQtsTextsEnglish)
{
    CQtTranslation missing(QStringLiteral("/nonexistent"));
    EXPECT_FALSE(missing.Select(CDictionary::kChinese));
    EXPECT_FALSE(missing.IsInstalled());

    CQtTranslation translation;
    EXPECT_TRUE(translation.Select(CDictionary::kChinese)) << "Qt's Chinese catalogue is not installed";
    EXPECT_TRUE(translation.Select(CDictionary::kChinese));
    EXPECT_TRUE(translation.IsInstalled());
    EXPECT_TRUE(translation.Select(CDictionary::kEnglish));
    EXPECT_FALSE(translation.IsInstalled());
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Open"), QStringLiteral("Open"));
}

} // namespace
