// The rows of the advanced search form that BuildSearchControls adds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "explorer/search_controls.h"
#include "explorer/tests/explorer_test_support.h"

namespace NExplorer {
namespace {

using testing::Utf8;

// Feeds BuildSearchControls one search field at a time and compares the widgets it hands back with
// expected names, types, positions, widths and command strings. Build turns them into plain Placed
// values, so a whole row is compared in one step, while checked, enabled and text states are read
// from the widgets by index and cast. The y given to Build comes back as the top of the next row,
// and one test carries it through several fields to see the rows stack.
struct Placed {
    std::string name;
    int type, x, y, width;
    std::string command;
    bool operator==(const Placed&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Placed; without it a failed comparison would print the struct's raw bytes.
std::ostream& operator<<(std::ostream& out, const Placed& p)
{
    return out << p.name << " type " << p.type << " at " << p.x << "," << p.y << " w " << p.width << " \""
               << p.command << "\"";
}

class SearchControls : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(testing::EnsureGuiApplication()); }
    std::vector<Placed> Build(const CSearchField& field, int x, int& y)
    {
        // Drops the previous field's widgets, so index 0 is again the label of the field being
        // built when a test builds more than once.
        widgets.clear();
        BuildSearchControls(page, field, x, y, widgets);
        std::vector<Placed> placed;
        for (CObject* w : widgets)
            placed.push_back(Placed{Utf8(w->name), w->type, w->x, w->y, w->width, Utf8(w->command)});
        return placed;
    }
    testing::TestPage page;
    // Same order as the vector Build returns: placed[i] and widgets[i] describe one widget.
    std::vector<CObject*> widgets;
};

TEST_F(SearchControls, FieldLabels)
{
    const std::pair<const char16_t*, const char*> cases[] = {
        {u"age_group", "Age group: "},   {u"read_structure_price", "Read structure: "},
        {u"edit_price", "Copy right: "}, {u"last_modify_time", "Modify time: "},
        {u"no_such_field_here", ""},
    };
    for (const auto& [key, label] : cases)
        EXPECT_EQ(Utf8(GetFieldLabel(key)), label) << Utf8(key);
}

TEST_F(SearchControls, AFieldWithAnyShowsOnlyItsLabelAndAnyBox)
{
    CSearchField field;
    field.kind = CSearchField::kEnum;
    field.key = u"sex";
    field.options = {u"Male", u"Female"};
    int y = 10;
    const auto placed = Build(field, 0, y);
    // The test leaves any at its default, which counts as set: the two options add no boxes. The
    // Any box starts 2 pixels after the 100 wide label, 0 + 100 + 2 = 102.
    EXPECT_EQ(placed, (std::vector<Placed>{
                          {"sex_name", kTypeText, 0, 10, 100, ""},
                          {"sex_any", kTypeCheckBox, 102, 10, 60, "advanced_earch_set_any;sex_any"}}));
    EXPECT_EQ(y, 34);
    EXPECT_TRUE(static_cast<CCheckBox*>(widgets[1])->checked);
    EXPECT_EQ(static_cast<CText*>(widgets[0])->formatFlags, 2);
    EXPECT_EQ(Utf8(static_cast<CText*>(widgets[1])->text), "Any");
}

TEST_F(SearchControls, EnumOptionsStandOnOneRow)
{
    CSearchField field;
    field.kind = CSearchField::kEnum;
    field.key = u"sex";
    field.any = false;
    field.options = {u"Male", u"Female"};
    field.values = {u"Female"};
    int y = 0;
    const auto placed = Build(field, 0, y);
    ASSERT_EQ(placed.size(), 4u);
    // The options follow the Any box, each 2 pixels after the one before: 102 + 60 + 2 = 164, then
    // 164 + 60 + 2 = 226.
    EXPECT_EQ(placed[2],
              (Placed{"sex___Male", kTypeCheckBox, 164, 0, 60, "advanced_earch_set_enum;sex;Male"}));
    EXPECT_EQ(placed[3],
              (Placed{"sex___Female", kTypeCheckBox, 226, 0, 60, "advanced_earch_set_enum;sex;Female"}));
    EXPECT_FALSE(static_cast<CCheckBox*>(widgets[2])->checked);
    EXPECT_TRUE(static_cast<CCheckBox*>(widgets[3])->checked);
    EXPECT_EQ(y, 28);
}

// Five options beside the "Other" box, then rows of seven from x + 134.
TEST_F(SearchControls, RedefineOptionsWrapAndTheUserValueFillsTheEdit)
{
    CSearchField field;
    field.kind = CSearchField::kRedefine;
    field.key = u"style";
    field.any = false;
    // Thirteen fill the first row (5) and the second (7) and leave one for a third, so both wrap
    // points are met.
    for (int i = 0; i < 13; ++i)
        field.options.push_back(FormatText(u"o%d", i));
    // o1 is one of the options and ticks its own box; "my own" matches none, so it counts as the
    // user's value, ticks the "Other" box and goes into the edit.
    field.values = {u"o1", u"my own"};
    int y = 100;
    const auto placed = Build(field, 0, y);
    // Label and Any box, then the "Other" box and its edit, then the options, which therefore
    // start at index 4.
    ASSERT_EQ(placed.size(), 2u + 2u + 13u);
    EXPECT_EQ(placed[2].name, "style_user_define_checkbox");
    EXPECT_TRUE(static_cast<CCheckBox*>(widgets[2])->checked);
    EXPECT_EQ(placed[3], (Placed{"style_user_define_edit", kTypeEdit, 219, 100, 90,
                                 "advanced_earch_set_redefine_user_define_edit;style"}));
    EXPECT_EQ(Utf8(static_cast<CEdit*>(widgets[3])->text), "my own");
    EXPECT_TRUE(static_cast<CEdit*>(widgets[3])->enabled);
    // Columns are 90 apart. The first row starts 5 after the edit, 219 + 90 + 5 = 314, and both
    // full rows end at 674.
    const std::vector<std::pair<int, int>> at = {{314, 100}, {404, 100}, {494, 100}, {584, 100}, {674, 100},
                                                 {134, 124}, {224, 124}, {314, 124}, {404, 124}, {494, 124},
                                                 {584, 124}, {674, 124}, {134, 148}};
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ((std::pair<int, int>{placed[4 + i].x, placed[4 + i].y}), at[i]) << "option " << i;
    EXPECT_TRUE(static_cast<CCheckBox*>(widgets[5])->checked);
    EXPECT_EQ(placed[5].command, "advanced_earch_set_redefine;style;o1");
    EXPECT_EQ(y, 148 + 28);
}

TEST_F(SearchControls, RedefineWithoutAUserValueDisablesTheEdit)
{
    CSearchField field;
    field.kind = CSearchField::kRedefine;
    field.key = u"race";
    field.any = false;
    field.options = {u"Hybrid"};
    // The value is one of the options, so nothing is left for the edit, which is still built but
    // empty and disabled.
    field.values = {u"Hybrid"};
    int y = 0;
    Build(field, 0, y);
    EXPECT_FALSE(static_cast<CCheckBox*>(widgets[2])->checked);
    EXPECT_FALSE(static_cast<CEdit*>(widgets[3])->enabled);
    EXPECT_TRUE(static_cast<CEdit*>(widgets[3])->text.IsEmpty());
}

TEST_F(SearchControls, TextDatePriceAndFloatRows)
{
    CSearchField text;
    text.kind = CSearchField::kText;
    text.key = u"productor";
    text.any = false;
    text.text = u"Ann";
    int y = 0;
    auto placed = Build(text, 0, y);
    EXPECT_EQ(placed[2], (Placed{"productor", kTypeEdit, 164, 0, 100, "advanced_earch_set_text;productor"}));
    EXPECT_EQ(y, 28);

    CSearchField date;
    date.kind = CSearchField::kDate;
    date.key = u"create_time";
    date.any = false;
    date.from = 1546300800, date.to = 1546387200;
    placed = Build(date, 0, y);
    EXPECT_EQ(placed[2],
              (Placed{"create_time", kTypeDate, 164, 28, 200, "advanced_earch_set_date;create_time"}));
    const auto* dateWidget = static_cast<CDate*>(widgets[2]);
    EXPECT_TRUE(dateWidget->range);
    EXPECT_EQ(dateWidget->borderStyle, kBorderSunken);
    EXPECT_EQ(dateWidget->borderWidth, 1);
    EXPECT_NE(Utf8(dateWidget->text).find(" ～ "), std::string::npos);

    CSearchField price;
    price.kind = CSearchField::kPrice;
    price.key = u"edit_price";
    price.any = false;
    price.currency = u"CNY";
    placed = Build(price, 0, y);
    const auto* priceWidget = static_cast<CPrice*>(widgets[2]);
    EXPECT_EQ(placed[2].command, "advanced_earch_set_price;edit_price");
    EXPECT_EQ(Utf8(priceWidget->text), "CNY 0.00 or above");
    EXPECT_EQ(y, 84);

    CSearchField ratio;
    ratio.kind = CSearchField::kFloat;
    ratio.key = u"aspect_ratio";
    ratio.any = false;
    // A float field adds no widget at all, not even a label, and leaves y where it was.
    EXPECT_TRUE(Build(ratio, 0, y).empty());
    EXPECT_EQ(y, 84);
}

} // namespace
} // namespace NExplorer
