/*
 * Changes the dictionary's language and passes the change on through one installed set of
 * services, held in an atomic pointer because more than one thread may read it. SetLanguage
 * reports and stores the code even when the language stays the same; windows, pages and tool panel
 * follow only on a real change.
 */
#include "app/language_switch.h"

#include <algorithm>
#include <atomic>

#include "foundation/text/dictionary.h"
#include "pages/dialog_page.h"
#include "pages/page_rows.h"
#include "pages/tool_page.h"

namespace {

std::atomic<CLanguageServices*> g_languageServices{nullptr};

} // namespace

void SetLanguageServices(CLanguageServices* services)
{
    g_languageServices.store(services);
}

bool SetLanguage(const CString& code, int32_t /*unused*/, int32_t mode)
{
    CDictionary& dictionary = GetDictionary();
    // Read before the selection replaces it, for the comparison further down.
    const int32_t old = dictionary.GetLanguage();
    if (!SelectLanguageByCode(code))
        return false;
    const int32_t language = dictionary.GetLanguage();
    CLanguageServices* services = g_languageServices.load();
    if (services != nullptr && mode != 0)
        services->TellAccount(code);
    if (services != nullptr && mode != 1)
        services->SaveLanguageSetting(code);
    if (old == language)
        return true;
    if (services != nullptr) {
        services->RefreshShopWindow();
        services->ApplyToWindows(language);
    }
    SendLanguageToUi();
    return true;
}

void SendLanguageToUi()
{
    CLanguageServices* services = g_languageServices.load();
    if (services == nullptr)
        return;
    if (services->ArePagesReady()) {
        // Brings an index outside the table to its nearest end before it is used on g_languages.
        const int32_t language = std::clamp(GetDictionary().GetLanguage(), 0, kLanguageCount - 1);
        const CString message = tool_page::CurrentLanguageText(g_languages[language].code);
        services->SendToPage(message, kToolPage);
        services->SendToPage(message, kDialogPage);
        services->SendToPage(dialog_page::kRefresh, kDialogPage);
    }
    services->RebuildToolPanel();
}
