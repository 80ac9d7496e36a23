// Codes of the requests queued to the account thread (a CMessage queue): any thread
// queues them, the account thread handles them. The arguments of each follow the code
// in the request's stream, in the order given (text: a 32-bit count of UTF-16 units and
// the units; int: 4 bytes little-endian; bool: one byte).
#pragma once

#include <cstdint>

enum class EAccountRequest : int32_t {
    AutoLogin = 0,
    // Name (text), password (text), remember (int).
    Login = 1,
    // Name (text), password (text).
    Register = 2,
    // List type (text), record (bool), page (int), new page (bool).
    MyAccount = 3,
    CheckServer = 4,
    SearchServer = 5,
    // Record (bool), page (int), new page (bool).
    Search = 6,
    Logout = 7,
    // Product id (text).
    SetCollect = 8,
    NewFileId = 9,
    QueryAccess = 10,
    // An int that is read and ignored.
    RemoveEmptyFile = 11,
    // Product id (text), record (bool), new page (bool).
    ProductDetail = 12,
    // User name (text), record (bool), page (int), new page (bool).
    DisplayAccount = 13,
    // Argument: the language code (string). Sets the account's language on the server.
    SetLanguage = 14,
    // Currency code (text).
    SetCurrency = 15,
    // Introduction (text), contact (text).
    SetIntroductionContact = 16,
    // Product id, currency code, price (texts).
    ModifyReadStructurePrice = 17,
    ModifyEditPrice = 18,
    // Product id (text).
    BuyReadStructure = 19,
    BuyEdit = 20,
    Publish = 21,
    // Test only (bool).
    HistoryBack = 22,
    HistoryForward = 23,
    RefreshPage = 24,
    ClearHistory = 25,
    // Argument: a 32-bit page number; -1 reloads the current shop page.
    GotoPage = 26,
    // Product id (text).
    DownloadProduct = 27,
    DeleteProduct = 28,
    // Level (int).
    BuyVip = 29,
    // The target path (text): exports the picture as an image file.
    ExportImageToFile = 30,
};
