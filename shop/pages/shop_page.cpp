#include "shop/pages/shop_page.h"

#include "foundation/text/dictionary.h"
#include "shop/account/account.h"

using namespace NExplorer;

CShop::CShop(CAccount& account, IExplorerHost* host, IShopWindow* window, IImageFetch* fetch,
             const CDictionary* dictionary)
    : CExplorer(host, fetch),
      m_account(account),
      m_window(window),
      m_dictionary(dictionary != nullptr ? *dictionary : GetDictionary())
{
}

CShop::~CShop()
{
    Stop();
}

void CShop::SetMarginSource(std::function<CShopMarginColours()> source)
{
    std::lock_guard<std::mutex> guard(m_marginLock);
    m_marginSource = std::move(source);
}

CShopMarginColours CShop::GetMarginColours() const
{
    std::lock_guard<std::mutex> guard(m_marginLock);
    return m_marginSource ? m_marginSource() : CShopMarginColours{};
}

CString CShop::Tr(const char16_t* english) const
{
    const char16_t* text = english;
    return m_dictionary.Lookup(text) ? CString(text) : CString();
}

CString CShop::Tr(const CString& english) const
{
    return Tr(english.GetString());
}

CString CShop::ServerPath(const CString& path) const
{
    return m_account.Snapshot().server.base + path;
}

void CShop::DeleteWidgets(CWidgetList& list)
{
    for (CObject* widget : list)
        DeleteObject(widget);
    list.clear();
}

void CShop::BuildPage()
{
    CExplorer::BuildPage();
}

bool CShop::HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                          const CString& f4, const CString& f5, const CString& f6, const CString& f7,
                          const CString& f8)
{
    return OnEvent(f0, f1, f2, f3, f4, f5, f6, f7, f8);
}

bool CShop::OnEvent(const CString& word, const CString& arguments, const CString& f1, const CString& f2,
                    const CString&, const CString&, const CString&, const CString&, const CString&)
{
    return CExplorer::OnEvent(word, arguments, f1, f2);
}

int CShop::BuildHeader()
{
    return 140;
}

int CShop::BuildAdvancedSearch(int y)
{
    return y;
}

int CShop::BuildFooter(int y)
{
    return y + 102;
}

int CShop::BuildPagingBar(int y, const CString&, int)
{
    return y;
}

int CShop::AddErrorMessage(int y, const CString&, bool)
{
    return y + 25;
}

int CShop::AddDefaultErrorMessage(int y)
{
    return y + 25;
}

void CShop::ClearResults()
{
    DeleteWidgets(m_bodyWidgets);
}

void CShop::SetLoginMode(bool) {}

void CShop::EnableLoginControls(bool) {}

void CShop::SetLoginMessage(const CString&, const CString&) {}

void CShop::ShowSideBars(bool show)
{
    m_sideBars = show;
    if (m_window != nullptr)
        m_window->ShowSideBars(show);
}
