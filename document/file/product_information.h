// The product information of a work: its name, author ("productor"),
// description and the classification choices sex, age group, occupation, race
// and style, plus the server-side times, aspect ratio and prices. Every
// document owns one (stored in the document file); the shop keeps one more as
// its search criteria. Each field is an object of a small field class so that
// the shop can treat all of them alike.
//
// This file holds the record's data: the fields, their values, the defaults of
// a new document and the document record (nine strings). The option lists are
// fixed: a choice field can only select texts of its list; an occupation, race
// or style may also hold a text of the user's own.
//
// Threads: a record belongs to the thread of its owner (the document's to the
// user-interface thread).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "foundation/stream/object_stream.h"
#include "platform/wide_string.h"

// The product information words of the "tool" page, as the command
// dispatcher calls them.
class CProductInformationOperations {
public:
    // The record as stream bytes (two calls compare equal when nothing
    // changed).
    virtual std::vector<uint8_t> RecordBytes() = 0;
    // The seven texts of the product information dialog's answer.
    virtual void SetFromDialog(const std::vector<CString>& texts) = 0;

protected:
    ~CProductInformationOperations() = default;
};

class CProductInformation final : public CProductInformationOperations {
public:
    // The five option lists, in their order.
    static std::span<const char16_t* const> SexOptions();
    static std::span<const char16_t* const> AgeGroupOptions();
    static std::span<const char16_t* const> OccupationOptions();
    static std::span<const char16_t* const> RaceOptions();
    static std::span<const char16_t* const> StyleOptions();

    // Joins list values in search values; a user's own text never contains it
    // (it is replaced by kSeparatorSafe).
    static constexpr char16_t kSeparator[] = u"/*seperater*/";
    static constexpr char16_t kSeparatorSafe[] = u"/*seperator*/";

    class CBase {
    public:
        virtual ~CBase() = default;
        // The field's value as text (nothing by default).
        virtual void GetValue(CString& out) const;
        // Sets the field from a text (nothing by default).
        virtual void SetValue(const CString& text);
        // The field does not restrict a search.
        bool any = true;
    };

    class CText : public CBase {
    public:
        void GetValue(CString& out) const override { out = text; }
        void SetValue(const CString& value) override { text = value; }
        CString text;
    };

    // A choice among the option list: only option texts can be selected.
    class CEnum : public CBase {
    public:
        explicit CEnum(std::span<const char16_t* const> list) : options(list) {}
        // The selected option texts joined by ",".
        void GetValue(CString& out) const override;
        // Clears the selection; a text equal to an option selects that option.
        void SetValue(const CString& text) override;
        // The option equal to the text, or null.
        const char16_t* FindOption(const CString& text) const;
        // Selects or deselects an option text; other texts change nothing.
        void Select(const CString& text, bool on);

        std::span<const char16_t* const> options;
        std::vector<const char16_t*> selection;
    };

    // A choice among the option list or a text of the user's own.
    class CRedefine : public CBase {
    public:
        explicit CRedefine(std::span<const char16_t* const> list) : options(list) {}
        // The values joined by ",".
        void GetValue(CString& out) const override;
        // A non-empty text becomes the only value, an empty one clears them.
        void SetValue(const CString& text) override;
        bool IsOption(const CString& text) const;
        bool IsSelected(const CString& text) const;
        // The first value that is not an option, or null.
        const CString* GetUserValue() const;
        void Select(const CString& text, bool on);
        void SetUserValue(const CString& text, bool enabled);

        std::span<const char16_t* const> options;
        std::vector<CString> values;
    };

    // A range of days, 64-bit seconds since 1970.
    class CDate : public CBase {
    public:
        CDate() { ResetRange(); }
        // From 2019-01-01 00:00 to 00:00 of today, local time.
        void ResetRange();
        int64_t from = 0;
        int64_t to = 0;
    };

    class CFloat : public CBase {
    public:
        double low = -1.0; // -1: no range
        double high = -1.0;
    };

    class CPrice : public CBase {
    public:
        int32_t low = 0;   // -2: no range
        int32_t high = -3; // -3: no upper limit
    };

    // Where the logged-in user's name comes from (the account, once it
    // exists); empty while nobody is logged in.
    using CUserNameSource = std::function<CString()>;
    static void SetUserNameSource(CUserNameSource source);

    CProductInformation();

    // A new document's record: name the translation of "Unnamed", no
    // description, the logged-in user (else "Anonymous") as productor, no
    // choices. "any" flags, dates, ratio and prices stay.
    void SetDefaults();
    // The search criteria's reset: texts and choices empty, default dates,
    // no ratio range, prices 0 and above. "any" flags stay.
    void Reset();

    // The document record: name, productor, description, productor again
    // (the copy that counts when reading), sex, age group, occupation, race
    // and style, each a string. Modes 1 and 2 of the stream.
    void Serialize(CMyFile& file);

    std::vector<uint8_t> RecordBytes() override;
    // The dialog's answer: the name, description, sex, age group, occupation,
    // race and style, each unescaped (UnescapeText) and set as its field's
    // value; a text the page did not send leaves its field as it was. The
    // productor, the times, the ratio and the prices stay.
    void SetFromDialog(const std::vector<CString>& texts) override;

    bool operator==(const CProductInformation& other) const;

    void* owner = nullptr; // the owning document; null for search criteria
    CText productName;
    CText description;
    CText productor;
    CEnum sex;
    CEnum ageGroup;
    CRedefine occupation;
    CRedefine race;
    CRedefine style;
    CDate createTime;
    CDate lastModifyTime;
    CFloat aspectRatio;
    CPrice structurePrice;
    CPrice editPrice;
};
