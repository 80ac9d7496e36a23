// CCurrency: the one currency the shop shows and sends prices in. A fixed
// table of seven currencies (display name, three-letter code, symbol; shared
// with the server in shop/protocol/currency_table.h); the
// current code may also be one outside the table (row kUnknownRow), whose
// symbol is then the code itself.
//
// A code is exactly three ASCII letters; Set refuses anything else and keeps
// the current currency. Set's modes: 0 sets silently; 2 takes the server's
// own answer and sends nothing back; any other mode also tells the server
// (through the host). A change of row, in modes other than 0, makes the host
// reload the shown shop page and refresh the tool panel.
//
// Threads: Set runs on the shop's command thread and the account thread, the
// readers anywhere: the current code lives under a lock of its own, and the
// host is called outside it.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>

#include "platform/wide_string.h"
#include "shop/protocol/currency_table.h"

// What a change of currency tells: the account implements it.
class CCurrencyHost {
public:
    // Tells the server the new code (request 15).
    virtual void TellServerCurrency(const CString& code) = 0;
    // The row changed: reload the shown shop page and the tool panel.
    virtual void CurrencyRowChanged() = 0;

protected:
    ~CCurrencyHost() = default;
};

// The drop list the currency fills (the shop's widget implements it).
class CCurrencyDropList {
public:
    virtual void ClearItems() = 0;
    virtual void AddItem(const CString& text) = 0;
    // -1: no selection.
    virtual void SetSelection(int32_t index) = 0;

protected:
    ~CCurrencyDropList() = default;
};

class CCurrency {
public:
    // The table the server shares (shop/protocol/currency_table.h).
    using CRow = ShopCurrencyRow;
    static constexpr int32_t kRowCount = kShopCurrencyCount;
    static constexpr int32_t kUnknownRow = kRowCount;
    static std::span<const CRow> Table();

    enum ESetMode : int32_t { kSilent = 0, kTellServer = 1, kFromServer = 2 };

    // "USD", silently.
    CCurrency();
    CCurrency(const CCurrency&) = delete;
    CCurrency& operator=(const CCurrency&) = delete;

    // The host told of changes; null: none (the silent default).
    void Bind(CCurrencyHost* host);

    // Whether the text is a currency code: exactly three ASCII letters.
    static bool IsValidCode(const CString& code);
    // The row of a code, kUnknownRow when the table lacks it.
    static int32_t FindRow(const CString& code);

    // False, with nothing changed and nothing told, when the code is not valid.
    bool Set(const CString& code, int32_t mode);

    int32_t GetRow() const;
    CString GetCode() const;
    CString GetSymbol() const;

    // The symbol when code is the current code, else the code itself.
    CString GetDisplayName(const CString& code) const;
    // The code of the row whose translated display name is text; false, with
    // code unchanged, when none is.
    static bool CodeFromDisplayName(CString& code, const CString& text);
    // No selection, the seven translated display names (empty when the
    // dictionary lacks one), then the row of code selected.
    static void FillDropList(CCurrencyDropList& list, const CString& code);

private:
    mutable std::mutex m_lock;
    int32_t m_row = 0;
    CString m_code;
    CString m_symbol;
    CCurrencyHost* m_host = nullptr;
};
