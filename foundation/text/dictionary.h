// The English-to-Chinese dictionary that every text the program shows passes
// through, the two-row language table and its selection, the translation
// of texts whose parameters stand in double quotes, and the display form of
// the shop server's dates.
//
// The English text is the key. The current language decides whether a lookup
// gives the key itself (English) or its Chinese text. The pairs are fixed:
// they are compiled from foundation/text/dictionary_pairs.txt and added in
// file order the first time the dictionary is used; when a key occurs more
// than once the pair added first is found. Keys and texts are the table's
// constants and are never copied.
//
// Threads: lookups come from every thread without a lock (the table does not
// change once filled); the language is one atomic value that the language
// switch writes from the UI thread or the account thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "platform/wide_string.h"

class CDictionary {
public:
    static constexpr int kBucketCount = 65536;
    static constexpr int32_t kEnglish = 0;
    static constexpr int32_t kChinese = 1;

    // One fixed pair of the table.
    struct CPair {
        const char16_t* key;
        const char16_t* text;
    };

    // Empty buckets, language English.
    CDictionary();
    CDictionary(const CDictionary&) = delete;
    CDictionary& operator=(const CDictionary&) = delete;

    // The bucket of a key: the text hashed as if laid out in a byte stream
    // where units below 256 take one byte and others two (byte-swapped when
    // they start at an odd position), combined by subtraction, addition and
    // exclusive or in turn.
    static uint16_t Hash(const char16_t* text);

    // Appends {key, text} to the key's bucket; both must live as long as the
    // dictionary. Duplicates are not checked: the first one added is found.
    void Add(const char16_t* key, const char16_t* text);

    // Finds the first pair whose key equals *text unit for unit and sets *text
    // to its key (English) or its text (Chinese); true when found. A missing
    // key (or a null text) leaves *text unchanged and gives false.
    bool Lookup(const char16_t*& text) const;

    int32_t GetLanguage() const { return m_language.load(std::memory_order_relaxed); }
    void SelectLanguage(int32_t language) { m_language.store(language, std::memory_order_relaxed); }

    // How many pairs the bucket of `hash` holds.
    int32_t GetBucketCount(uint16_t hash) const { return m_buckets[hash].count; }

private:
    struct CNode {
        const char16_t* key;
        const char16_t* text;
        CNode* older;
        CNode* newer;
    };
    struct CBucket {
        CNode* first = nullptr; // the oldest
        CNode* last = nullptr;  // the newest
        int32_t count = 0;
    };

    std::unique_ptr<CBucket[]> m_buckets;
    std::deque<CNode> m_nodes; // owns the nodes; a deque never moves them
    std::atomic<int32_t> m_language{kEnglish};
};

// The fixed pairs, in the order they are added (generated from the pairs file).
extern const CDictionary::CPair g_dictionaryPairs[];
extern const int g_dictionaryPairCount;

// The program's dictionary, filled with the fixed pairs on first use.
CDictionary& GetDictionary();
// Fills the program's dictionary now (once; later calls do nothing).
void InitDictionary();

// The looked-up text of `text` in the current language, or null when the key
// is missing.
const char16_t* Translate(const char16_t* text);

// The English text a user reads for a key that is also a stored value or a
// server's word and keeps its own spelling ("Unkown", "Phisicist"): the
// corrected text, itself a key; any other text is returned as it is. Look
// the result up for the user's language.
const char16_t* ShownEnglish(const char16_t* key);

// Translates a text whose parameter values stand in double quotes: the values
// are taken out (each leaves an empty pair ""), the template is looked up and
// the values are put back in order into the translation's empty pairs. The
// text stays unchanged when its template is not a key. An opening quote
// without its closing one keeps its value out of the template.
void TranslateWithParameters(CString& text);

// Rewrites a date from the shop server, such as
// "Thu Oct 21 07:28:00 UTC+0800 2015", as "%Y-" + the looked-up month
// abbreviation ("Oct", or "10" in Chinese) + "-%d" in the local time zone,
// the server's zone offset applied; with `withTime` the separator (" " when
// null) and "%H:%M:%S" follow. "", "NULL" and "null" stay as they are;
// "not_published" becomes the looked-up "Not published". A text whose month
// is not a month name stays as it is.
void FormatServerTime(CString& text, bool withTime, const char16_t* separator);

// The language table: native name (column 1) and code (column 2) of each
// language, indexed by the language value.
struct CLanguageRow {
    const char16_t* name;
    const char16_t* code;
};
inline constexpr int kLanguageCount = 2;
extern const CLanguageRow g_languages[kLanguageCount];

// Finds the first language whose column `inputColumn` equals the text and
// replaces the text with that language's column `outputColumn` (1 name,
// 2 code). False, with the text unchanged, when none matches or a column is
// not 1 or 2.
bool GetLanguageField(CString& text, int outputColumn, int inputColumn);

// Selects the language whose code equals `code` ("en-us", "zh-cn"); false,
// with nothing changed, for another code. Only the dictionary's language:
// the program's language switch (app/language_switch.h) tells the rest.
bool SelectLanguageByCode(const CString& code);

// The looked-up text of `text` in the current language, or `text` itself
// when it is not a key (a text that is already translated, a path).
CString Translated(const CString& text);

// The label of a product information field key: its first letter in upper
// case, "_" as spaces and ": " after it, with seven labels renamed ("Read
// structure: ", "Copy right: ", "Modify time: ", "Product ID: ",
// "Description: ", "Author: ", "Registration time: "), then looked
// up in the dictionary: in the user's language, empty when the dictionary
// lacks the English label.
CString GetFieldLabel(const CString& key);
// The English label before the look-up.
CString GetEnglishFieldLabel(const CString& key);
