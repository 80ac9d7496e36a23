// The "dialog" page's product information form: the records the page reads,
// the items it shows and the answer that goes back into the record.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <vector>

#include "document/file/product_information.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "pages/dialog_page.h"

using dialog_page::EscapeFormItem;
using dialog_page::ProductInformationText;

namespace {

// Empty parts are kept: "a;" gives "a" and "", and an empty text gives one empty part. The result
// is therefore never empty, and a closing separator shows up as an empty last part, which
// ReadAsThePage relies on.
std::vector<CString> Split(const CString& text, char16_t separator)
{
    std::vector<CString> parts;
    CString part;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == separator) {
            parts.push_back(part);
            part.Empty();
        } else {
            part.AppendChar(text[i]);
        }
    }
    parts.push_back(part);
    return parts;
}

CString Unescaped(const CString& text)
{
    // UnescapeText works in place, so it is given a copy and the caller's text stays as it was.
    CString plain = text;
    UnescapeText(plain);
    return plain;
}

// One field as the page reads it: the record split at ",", each item
// unescaped; a choice's options split at their first ".".
struct CShownField {
    // The items hold the whole record, kind included: 0 is the kind, 1 the label, 2 the value, and
    // a note or the options follow from 3. The two option lists run in parallel, so one index
    // serves both.
    CString kind;
    std::vector<CString> items;
    std::vector<CString> optionValues;
    std::vector<CString> optionTexts;
};

struct CShownForm {
    // The first record as it stands, such as "disabled,0", not split at its comma.
    CString disabled;
    std::vector<CShownField> fields;
};

// Splitting comes before unescaping at every level. The other way round, an escaped separator
// inside an item would turn into a real one and break the record apart.
CShownForm ReadAsThePage(const CString& form)
{
    const CString prefix(u"product_information,");
    // The checks here are non-fatal because the fatal ones can be used only in functions that
    // return void.
    EXPECT_TRUE(StartsWith(form, prefix));
    const std::vector<CString> records = Split(form.Mid(prefix.GetLength()), u';');
    CShownForm shown;
    shown.disabled = records.front();
    EXPECT_EQ(records.back(), u"") << "every record ends with \";\"";
    // The first record is the flag and the last is the empty part after the closing ";", so both
    // are skipped. Adding 1 to r, rather than subtracting from the unsigned size, avoids wrapping.
    for (size_t r = 1; r + 1 < records.size(); ++r) {
        const std::vector<CString> raw = Split(records[r], u',');
        CShownField field;
        field.kind = raw[0];
        for (const CString& item : raw)
            field.items.push_back(Unescaped(item));
        if (field.kind == u"enum" || field.kind == u"user_define") {
            // Options start after the kind, label and value. The first "." is the divider because
            // a dot inside an option's value is escaped as "%2e".
            for (size_t o = 3; o < raw.size(); ++o) {
                const int dot = raw[o].Find(u'.');
                EXPECT_GE(dot, 0) << ToUtf8Std(raw[o].View());
                field.optionValues.push_back(Unescaped(raw[o].Left(dot)));
                field.optionTexts.push_back(Unescaped(raw[o].Mid(dot + 1)));
            }
        }
        shown.fields.push_back(field);
    }
    return shown;
}

// Sixteen equal bytes. A fill of 0 makes the form say there is no product ID, and another fill
// shows as the identifier.
std::array<uint8_t, 16> WorkId(uint8_t fill)
{
    std::array<uint8_t, 16> id{};
    id.fill(fill);
    return id;
}

class ProductFormTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dictionary is set up before a language is chosen from it, and the defaults are set
        // before the author so that they don't overwrite it.
        InitDictionary();
        SelectLanguageByCode(u"en-us");
        info.SetDefaults();
        info.productor.text = u"kim";
    }
    // One test finishes in Chinese, and the chosen language outlives the fixture, so it is put
    // back here. This also runs after a fatal failure.
    void TearDown() override { SelectLanguageByCode(u"en-us"); }

    CProductInformation info;
};

} // namespace

TEST_F(ProductFormTest, NineRecordsInTheirOrderWithTheirKinds)
{
    // Age group, race and style keep their defaults, which the form shows as empty values.
    info.productName.text = u"Sunset";
    info.description.text = u"Over the sea";
    info.sex.SetValue(u"Female");
    info.occupation.SetValue(u"Teacher");
    const CShownForm shown = ReadAsThePage(ProductInformationText(info, true, WorkId(0)));
    EXPECT_EQ(shown.disabled, u"disabled,0");
    const struct {
        const char16_t* kind;
        const char16_t* label;
        const char16_t* value;
    } expected[] = {
        {u"singleline_text", u"Product name: ", u"Sunset"},
        {u"read_only_text", u"Author: ", u"kim"},
        {u"multiline_text", u"Description: (The more content the easier to find)", u"Over the sea"},
        {u"enum", u"Sex: ", u"Female"},
        {u"enum", u"Age group: ", u""},
        {u"user_define", u"Occupation: ", u"Teacher"},
        {u"user_define", u"Race: ", u""},
        {u"user_define", u"Style: ", u""},
        {u"read_only_text", u"Product ID: ", u"No product ID which is distributed when first published."},
    };
    // Fatal, since the loop indexes the fields by the expected count.
    ASSERT_EQ(shown.fields.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const CShownField& field = shown.fields[i];
        EXPECT_EQ(field.kind, expected[i].kind) << i;
        ASSERT_GE(field.items.size(), 3u) << i;
        EXPECT_EQ(field.items[1], Translated(expected[i].label)) << i;
        EXPECT_EQ(field.items[2], Translated(expected[i].value)) << i;
    }
    // The productor's and the identifier's notes are empty; the choices list
    // their options, the user-definable ones after "User define".
    EXPECT_EQ(shown.fields[1].items.size(), 4u);
    EXPECT_EQ(shown.fields[1].items[3], u"");
    // A plain choice lists just its own options. A user-definable one has "User define" in front,
    // hence the size plus 1, and position 5 is the fifth occupation.
    EXPECT_EQ(shown.fields[3].optionValues, (std::vector<CString>{u"Male", u"Female"}));
    EXPECT_EQ(shown.fields[5].optionValues.front(), u"User define");
    EXPECT_EQ(shown.fields[5].optionValues.size(), CProductInformation::OccupationOptions().size() + 1);
    EXPECT_EQ(shown.fields[5].optionTexts[5], u"University/college student");
}

// An option stored with its own spelling keeps it as the value the page
// answers with, and shows the corrected text in either language.
TEST_F(ProductFormTest, AStoredOptionKeepsItsValueAndShowsItsCorrectedText)
{
    // Field 5 is the occupation and 6 the race, by their order in the form. The value is the key
    // saved in the record, so it has to stay the same in both languages while the text beside it
    // changes.
    const struct {
        size_t field;
        const char16_t* value;
        const char16_t* english;
        const char16_t* chinese;
    } cases[] = {
        {6, u"Unkown", u"Unknown", u"未知"},  {5, u"Phisicist", u"Physicist", u"物理学家"},
        {5, u"Paiter", u"Painter", u"画家"},  {5, u"Politition", u"Politician", u"政治家"},
        {5, u"Teacher", u"Teacher", u"教师"},
    };
    for (const char16_t* code : {u"en-us", u"zh-cn"}) {
        SelectLanguageByCode(code);
        // The form is built anew after each switch, since its texts are translated while it is
        // built.
        const CShownForm shown = ReadAsThePage(ProductInformationText(info, true, WorkId(0)));
        for (const auto& c : cases) {
            const std::vector<CString>& values = shown.fields[c.field].optionValues;
            // Looked up by value, so the test doesn't depend on an option's position; the same
            // index then gives its text.
            const auto at = std::find(values.begin(), values.end(), CString(c.value));
            ASSERT_NE(at, values.end()) << ToUtf8Std(c.value);
            const CString& text = shown.fields[c.field].optionTexts[static_cast<size_t>(at - values.begin())];
            // The view makes this compare characters; two plain pointers would compare addresses.
            EXPECT_EQ(text, CString(code == std::u16string_view(u"en-us") ? c.english : c.chinese))
                << ToUtf8Std(c.value) << " in " << ToUtf8Std(code);
        }
    }
}

TEST_F(ProductFormTest, AccessAnonymousAndTheWorkIdDecideFlagsAndNotes)
{
    info.productor.text = u"Anonymous";
    // Without access the flag turns to 1. The author "Anonymous" is translated and also brings a
    // note, which stays empty for a named author.
    const CShownForm locked = ReadAsThePage(ProductInformationText(info, false, WorkId(0xab)));
    EXPECT_EQ(locked.disabled, u"disabled,1");
    EXPECT_EQ(locked.fields[1].items[2], Translated(u"Anonymous"));
    EXPECT_TRUE(StartsWith(locked.fields[1].items[3], u"If the author was not logged in"));
    // A published drawing shows its identifier, the third group in lower case.
    EXPECT_EQ(locked.fields[8].items[2], u"ABABABAB-ABAB-abab-ABAB-ABABABABABAB");
}

TEST_F(ProductFormTest, SeparatorsInsideItemsNeverSplitRecordsItemsOrOptions)
{
    // This has all three separators, the "%" that starts an escape, a space and a character beyond
    // ASCII.
    const CString hostile(u"a,b;c.d%e \u4e00");
    info.productName.text = hostile;
    info.productor.text = hostile;
    info.description.text = hostile;
    info.style.SetValue(hostile);
    const CString form = ProductInformationText(info, true, WorkId(0));
    const CShownForm shown = ReadAsThePage(form);
    ASSERT_EQ(shown.fields.size(), 9u);
    // These are the product name, author, description and style, the fields given the text above.
    for (int i : {0, 1, 2, 7})
        EXPECT_EQ(shown.fields[i].items[2], hostile) << i;
    // One unescaped comma in the author would raise this count to 5.
    EXPECT_EQ(shown.fields[1].items.size(), 4u);
    // The options after a hostile selection still split into their own.
    EXPECT_EQ(shown.fields[7].optionValues.size(), CProductInformation::StyleOptions().size() + 1);
    EXPECT_EQ(shown.fields[7].optionValues.back(), u"Minimalism");

    const struct {
        const char16_t* text;
        const char16_t* escaped;
    } items[] = {
        {u"1.5", u"1%2e5"},
        {u"a,b", u"a%2cb"},
        {u"x;y", u"x%3by"},
        {u"", u""},
        {u"A-Z_0*9+@/", u"A-Z_0*9+@/"},
    };
    for (const auto& item : items)
        EXPECT_EQ(EscapeFormItem(item.text), item.escaped) << ToUtf8Std(item.text);
}

TEST_F(ProductFormTest, TheAnswerOfTheShownValuesGivesTheSameRecordBack)
{
    // The values mix separators, a line break, listed options and a race of the user's own, so
    // each has to survive both directions.
    info.productName.text = u"Night, city; lights.";
    info.description.text = u"Two\r\nlines";
    info.ageGroup.SetValue(u"Aged");
    info.race.SetValue(u"My own, race");
    info.style.SetValue(u"Cubism");
    const CShownForm shown = ReadAsThePage(ProductInformationText(info, true, WorkId(0)));
    // The page answers each editable field's value escaped, in its order.
    std::vector<CString> answer;
    // Fields 1 and 8 are read-only and aren't part of the answer, which leaves seven values. Their
    // order matters because they carry no names.
    for (int i : {0, 2, 3, 4, 5, 6, 7}) {
        CString value = shown.fields[i].items[2];
        EscapeText(value);
        answer.push_back(value);
    }
    CProductInformation back;
    back.SetDefaults();
    // The answer doesn't carry the author, so it is copied over by hand; otherwise the two records
    // would differ there.
    back.productor.text = info.productor.text;
    back.SetFromDialog(answer);
    EXPECT_TRUE(back == info);
}
