/*
 * Holds the current currency's row, code and symbol as one set under a lock and tells the host
 * when they change. Set is the one writer of the three: it checks the code, finds its row, stores
 * all three together and calls the host afterwards. The getters return copies made under the lock,
 * so two calls in a row may see different currencies. The static functions work on the fixed table
 * and need no lock.
 */
#include "shop/account/currency.h"

#include "foundation/text/dictionary.h"

namespace {

bool IsAsciiLetter(char16_t ch)
{
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z');
}

// The dictionary's text of a key; empty when it lacks the key.
CString Looked(const char16_t* key)
{
    const char16_t* text = Translate(key);
    return text != nullptr ? CString(text) : CString();
}

} // namespace

std::span<const CCurrency::CRow> CCurrency::Table()
{
    return kShopCurrencies;
}

CCurrency::CCurrency()
{
    Set(CString(u"USD"), kSilent);
}

void CCurrency::Bind(CCurrencyHost* host)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_host = host;
}

bool CCurrency::IsValidCode(const CString& code)
{
    return code.GetLength() == 3 && IsAsciiLetter(code[0]) && IsAsciiLetter(code[1]) &&
           IsAsciiLetter(code[2]);
}

int32_t CCurrency::FindRow(const CString& code)
{
    const int row = FindShopCurrency(code.View());
    return row < 0 ? kUnknownRow : row;
}

bool CCurrency::Set(const CString& code, int32_t mode)
{
    if (!IsValidCode(code))
        return false;
    const int32_t row = FindRow(code);
    CCurrencyHost* host = nullptr;
    bool changed = false;
    {
        // The host pointer is copied in this block and called after it: m_lock is not recursive,
        // so a host that calls GetCode from its callback would deadlock if the lock were still
        // held.
        std::lock_guard<std::mutex> guard(m_lock);
        changed = row != m_row;
        m_row = row;
        m_code = code;
        // A code outside the table is shown as itself.
        m_symbol = row == kUnknownRow ? code : CString(kShopCurrencies[row].symbol);
        host = m_host;
    }
    if (mode == kSilent || host == nullptr)
        return true;
    // The server is told even when the row stays the same, and before the reload that a changed
    // row brings.
    if (mode != kFromServer)
        host->TellServerCurrency(code);
    if (changed)
        host->CurrencyRowChanged();
    return true;
}

int32_t CCurrency::GetRow() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_row;
}

CString CCurrency::GetCode() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_code;
}

CString CCurrency::GetSymbol() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_symbol;
}

CString CCurrency::GetDisplayName(const CString& code) const
{
    const CString shortCode = code.Left(3);
    std::lock_guard<std::mutex> guard(m_lock);
    return shortCode == m_code ? m_symbol : shortCode;
}

bool CCurrency::CodeFromDisplayName(CString& code, const CString& text)
{
    for (const CRow& row : kShopCurrencies) {
        if (Looked(row.displayName) == text) {
            code = row.code;
            return true;
        }
    }
    return false;
}

void CCurrency::FillDropList(CCurrencyDropList& list, const CString& code)
{
    list.SetSelection(-1);
    list.ClearItems();
    for (const CRow& row : kShopCurrencies)
        list.AddItem(Looked(row.displayName));
    // The items were added in table order, so a row is also its index in the list.
    const int32_t row = FindRow(code.Left(3));
    if (row != kUnknownRow)
        list.SetSelection(row);
}
