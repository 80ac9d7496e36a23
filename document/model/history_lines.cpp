// The readable lines of the undo history's list. See history_lines.h.
#include "document/model/history_lines.h"

#include <limits>
#include <string_view>
#include <vector>

#include "blocks/block_type.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace {

// What a line is about, read from the command's fields.
enum class ESubject : uint8_t {
    // The row's text holds no place for a subject, so the fields after the command word are not
    // looked at.
    kNone,
    kBlock,       // the block named by the first field (a block, curve or point id)
    kSecondBlock, // the block named by the second field
    kText,        // all after the word as it stands (a new name)
    kFile,        // the file name of the path after the word
    kType,        // the label of the block type word in the first field
};

// One kind of recorded text: its first field, the line's key and its subject.
// A row with a field count matches only texts with that many fields (the
// moves of a selection that are scalings carry a factor field more).
struct SLineRow {
    // Compared whole and case-sensitively with the first field, so spelling must match the
    // recorded command exactly, odd spellings included.
    const char16_t* word;
    // Serves twice: as the key looked up in the dictionary, and as the text shown when the
    // dictionary has no entry for it. A row whose subject is not kNone has one %s here for it.
    const char16_t* format;
    // Decides which part of the command text DescribeHistoryText puts in place of the %s.
    ESubject subject;
    // The count includes the command word itself, so 3 means the word and two values. 0 accepts
    // any number of fields.
    int fields = 0;
};

// Short names that keep the table rows on one line; kSecond stands for kSecondBlock.
constexpr ESubject kNone = ESubject::kNone;
constexpr ESubject kBlock = ESubject::kBlock;
constexpr ESubject kSecond = ESubject::kSecondBlock;
constexpr ESubject kText = ESubject::kText;
constexpr ESubject kFile = ESubject::kFile;
constexpr ESubject kType = ESubject::kType;

// clang-format off
const SLineRow kRows[] = {
    // Files.
    {u"file_new", u"New picture", kNone},
    {u"file_open", u"Open %s", kFile},
    {u"file_product_information", u"Product information", kNone},
    // Blocks made on the canvas.
    {u"create_block_step_by_step", u"Create block: %s", kType},
    {u"create_block_from_classic", u"Create block: %s", kType},
    {u"delete_block", u"Block deleted", kNone},
    {u"delete_curve", u"Curve deleted", kNone},
    {u"delete_point", u"Point deleted", kNone},
    {u"inser_point", u"Point inserted", kNone},
    {u"fix_block", u"Fix of %s", kBlock},
    {u"fix_open_curve", u"Fix of %s", kBlock},
    {u"fix_close_curve", u"Fix of %s", kBlock},
    // The selection dragged on the canvas.
    {u"move", u"Selection resized", kNone, 3},
    {u"move", u"Selection moved", kNone},
    {u"rotate", u"Selection rotated", kNone},
    {u"matrix", u"Selection transformed", kNone},
    // Names, visibility and the block tree.
    {u"block_rename", u"Block renamed to %s", kText},
    {u"curve_rename", u"Curve renamed to %s", kText},
    {u"tree_on_rename", u"Renamed to %s", kText},
    {u"block_visible", u"Visibility of %s", kBlock},
    {u"tree_on_drag", u"Moved in the block tree", kNone},
    {u"tree_create_folder", u"New folder", kNone},
    {u"tree_delete", u"Deleted from the block tree", kNone},
    // Colours of a block.
    {u"block_set_color_type", u"Color type of %s", kBlock},
    {u"block_set_gradient_type_main", u"Gradient of %s", kBlock},
    {u"block_set_gradient_type_branch", u"Branch gradient of %s", kBlock},
    {u"block_set_top_type", u"Top type of %s", kBlock},
    {u"block_set_highlight_power_main", u"Highlight of %s", kBlock},
    {u"block_set_highlight_power_branch", u"Branch highlight of %s", kBlock},
    {u"block_set_bright", u"Brightness of %s", kBlock},
    {u"block_set_transparent_1", u"Transparency of %s", kBlock},
    {u"block_set_transparent_2", u"Second transparency of %s", kBlock},
    {u"block_set_color_1", u"Color of %s", kBlock},
    {u"block_set_color_2", u"Second color of %s", kBlock},
    {u"block_set_dye_1", u"Dye of %s", kBlock},
    {u"block_set_dye_2", u"Second dye of %s", kBlock},
    {u"block_set_hue", u"Hue of %s", kBlock},
    {u"block_transparent_exchange", u"Transparencies swapped in %s", kBlock},
    {u"block_set_color_exchange", u"Colors swapped in %s", kBlock},
    {u"block_set_dye_exchange", u"Dyes swapped in %s", kBlock},
    // Widths and weights of curves, segments and points.
    {u"curve_width", u"Curve width in %s", kBlock},
    {u"curve_width_zoom", u"Curve width in %s", kBlock},
    {u"curve_segment_width", u"Segment width in %s", kBlock},
    {u"curve_segment_width_zoom", u"Segment width in %s", kBlock},
    {u"point_width", u"Point width in %s", kBlock},
    {u"point_width_end", u"Point width in %s", kBlock},
    {u"curve_peak_position", u"Peak position in %s", kBlock},
    {u"point_peak_position", u"Peak position in %s", kBlock},
    {u"curve_asymmetric_width", u"Asymmetric width in %s", kBlock},
    {u"point_asymmetric_width", u"Asymmetric width in %s", kBlock},
    {u"curve_main_weight", u"Main weight in %s", kBlock},
    {u"point_main_weight", u"Main weight in %s", kBlock},
    {u"block_set_top_position", u"Top position in %s", kBlock},
    {u"curve_set_top_position", u"Top position in %s", kBlock},
    {u"point_set_top_position", u"Top position in %s", kBlock},
    {u"point_break", u"Point break in %s", kBlock},
    // The picture's display and its background image.
    {u"dislay_aspect_ratio", u"Aspect ratio", kNone},
    {u"display_margin_color_1", u"Margin color", kNone},
    {u"display_margin_color_2", u"Margin color", kNone},
    {u"display_canvas_color", u"Canvas color", kNone},
    {u"display_margin_canvas_color_default", u"Default margin and canvas colors", kNone},
    {u"background_set", u"Background image: %s", kFile},
    {u"background_remove", u"Background image removed", kNone},
    {u"background_use_original_settings", u"Background image at its original settings", kNone},
    {u"background_move", u"Background image resized", kNone, 3},
    {u"background_move", u"Background image moved", kNone},
    {u"background_zoom", u"Background image resized", kNone},
    {u"background_rotate", u"Background image rotated", kNone},
    {u"background_matrix", u"Background image transformed", kNone},
    // Effects, masks and mirrors.
    {u"effect", u"Effect added to %s", kSecond},
    {u"remove_effect", u"Effect removed from %s", kSecond},
    {u"mask", u"Mask of %s", kBlock},
    {u"block_mask_edit", u"Mask of %s", kBlock},
    {u"block_mask_show", u"Mask of %s", kBlock},
    {u"block_mask_in_valid", u"Mask valid inside in %s", kBlock},
    {u"block_mask_out_valid", u"Mask valid outside in %s", kBlock},
    {u"block_mask_disable", u"Mask switched on or off in %s", kBlock},
    {u"block_mask_delete", u"Mask deleted from %s", kBlock},
    {u"block_mirror_horizontal", u"Horizontal mirror of %s", kBlock},
    {u"block_mirror_vertical", u"Vertical mirror of %s", kBlock},
    // The block types' own panel setters, recorded under their labels.
    {u"Eyebrow::SetStartThicknessRate", u"Root thickness of %s", kBlock},
    {u"Eyebrow::SetEndThicknessRate", u"Tip thickness of %s", kBlock},
    {u"Eyebrow::LoadDefault", u"Default settings of %s", kBlock},
    {u"Eyebrow::SetRotateToCenterCurve", u"Rotation to the center in %s", kBlock},
    {u"Eyebrow::SetRotateToCenterPoint", u"Rotation to the center in %s", kBlock},
    {u"Eyebrow::SetLengthCurve", u"Length in %s", kBlock},
    {u"Eyebrow::SetLengthPoint", u"Length in %s", kBlock},
    {u"Eyebrow::SetDensityCurve", u"Density in %s", kBlock},
    {u"Eyebrow::SetDensityPoint", u"Density in %s", kBlock},
    {u"Eyebrow::SetSideSparseCurve", u"Side sparseness in %s", kBlock},
    {u"Eyebrow::SetSideSparsePoint", u"Side sparseness in %s", kBlock},
    {u"Eyebrow::SetRotateCurve", u"Rotation in %s", kBlock},
    {u"Eyebrow::SetRotatePoint", u"Rotation in %s", kBlock},
    {u"Eyelash::SetBunchCount", u"Bunch count of %s", kBlock},
    {u"Eyelash::SetRandomDirection", u"Random direction of %s", kBlock},
    {u"Eyelash::SetDensity", u"Density in %s", kBlock},
    {u"Eyelash::SetDensityPoint", u"Density in %s", kBlock},
    {u"Eyelash::SetRandomLength", u"Random length of %s", kBlock},
    {u"Eyelash::SetBunchDegreeCurve", u"Bunch degree in %s", kBlock},
    {u"Eyelash::SetBunchDegreePoint", u"Bunch degree in %s", kBlock},
    {u"Eyelash::SetLengthCurve", u"Length in %s", kBlock},
    {u"Eyelash::SetLengthPoint", u"Length in %s", kBlock},
    {u"Eyelash::SetRootThicknessCurve", u"Root thickness of %s", kBlock},
    {u"Eyelash::SetRootThicknessPoint", u"Root thickness of %s", kBlock},
    {u"Eyelash::SetTipThicknessCurve", u"Tip thickness of %s", kBlock},
    {u"Eyelash::SetTipThicknessPoint", u"Tip thickness of %s", kBlock},
    {u"Eyelash::LoadDefault", u"Default settings of %s", kBlock},
    {u"Hair::SetDirectionChangeAmplitude", u"Direction change amplitude of %s", kBlock},
    {u"Hair::SetDirectionChangeTerm", u"Direction change term of %s", kBlock},
    {u"Hair::SetWeightChangeAmplitude", u"Brightness change amplitude of %s", kBlock},
    {u"Hair::SetWeightChangeTerm", u"Brightness change term of %s", kBlock},
    {u"Hair::SetWidthChangeAmplitude", u"Thickness change amplitude of %s", kBlock},
    {u"Hair::SetWidthChangeTerm", u"Thickness change term of %s", kBlock},
    {u"Hair::SetWidth", u"Thickness of %s", kBlock},
    {u"Hair::SetRowStepForDensity", u"Density in %s", kBlock},
    {u"Hair::DensityEx", u"Density in %s", kBlock},
    {u"Hair::SetLayerCount", u"Layer count of %s", kBlock},
    {u"Hair::SetFillBackground", u"Background fill of %s", kBlock},
    {u"Hair::LoadDefault", u"Default settings of %s", kBlock},
    {u"Hair::SetPartLineWidthSegment", u"Uneven hair in %s", kBlock},
    {u"Hair::SetPartLineWidthPoint", u"Uneven hair in %s", kBlock},
    {u"Hilltop::SetTopAuto", u"Automatic top of %s", kBlock},
    {u"Hilltop::SetEnlarge", u"Open halo of %s", kBlock},
    {u"CBlockHilltop::StartTipConnectable", u"Connectable start tip of %s", kBlock},
    {u"CBlockHilltop::EndTipConnectable", u"Connectable end tip of %s", kBlock},
};
// clang-format on

std::vector<std::u16string_view> Fields(const CString& text)
{
    // Splits at every semicolon and keeps empty fields: "a;;b" gives "a", "" and "b". The result
    // has at least one element, even for an empty text, which FindRow relies on. The elements are
    // views into the text's own buffer, so the text must outlive them and stay unchanged.
    std::vector<std::u16string_view> fields;
    std::u16string_view rest = text.View();
    for (;;) {
        const size_t end = rest.find(u';');
        // Without a further separator, end is npos and substr takes all that is left, which makes
        // this the last field.
        fields.push_back(rest.substr(0, end));
        if (end == std::u16string_view::npos)
            return fields;
        // The extra one skips the separator. After "a;" the rest is empty, and the next round adds
        // an empty last field before it returns.
        rest.remove_prefix(end + 1);
    }
}

// Walks the table from the top and takes the first match, so a row with a field count must stand
// before the general row of the same word; the other way round it would never be reached. Needs at
// least one field.
const SLineRow* FindRow(const std::vector<std::u16string_view>& fields)
{
    for (const SLineRow& row : kRows) {
        // With "move;5;7" there are three fields and the row "Selection resized" matches; "move;5"
        // fails its count and falls through to "Selection moved".
        if (fields[0] == row.word && (row.fields == 0 || static_cast<int>(fields.size()) == row.fields))
            return &row;
    }
    // A command without a row is no error: its list line shows the recorded text itself.
    return nullptr;
}

// A "0x%p" field as a stream id; 0 when it is none.
uint32_t IdOf(std::u16string_view field)
{
    // The ids are recorded in pointer notation, so they are scanned into a pointer variable and
    // then turned back into a number. The pointer is never followed.
    void* pointer = nullptr;
    // A field is a view into the middle of the text and has no terminator of its own, so it is
    // copied into a string that has one before scanning.
    if (ScanText(CString(field).GetString(), u"0x%p", &pointer) != 1)
        return 0;
    const uintptr_t value = reinterpret_cast<uintptr_t>(pointer);
    // Where pointers are 64 bits wide, a larger value must not be cut down: 0x100000005 would
    // become 5 and name an unrelated object. It counts as no id instead.
    return value <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(value) : 0;
}

// Accepts both kinds of slash: "C:\pics/a.png" gives "a.png". A path without any is returned
// whole, and one that ends in a slash gives an empty name. The result is a view into the path.
std::u16string_view FileNameOf(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u"/\\");
    return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

// The index counts the command word as field 0, so 1 is the first value after it. The line always
// ends up with a subject that is not empty.
void SetBlockSubject(CHistoryLine& line, const std::vector<std::u16string_view>& fields, size_t index,
                     const HistoryBlockNames& blockNameOf)
{
    // A text with too few fields is treated like one whose field is no id.
    const uint32_t id = index < fields.size() ? IdOf(fields[index]) : 0;
    // The lookup may be an empty function, so it is tested before the call.
    line.subject = id != 0 && blockNameOf ? blockNameOf(id) : CString();
    // Catches three cases at once: no usable id, no lookup given, and an object that has no name
    // or is not found.
    if (line.subject.IsEmpty()) {
        line.subject = u"Unnamed";
        line.subjectIsKey = true;
    }
}

void SetTypeSubject(CHistoryLine& line, std::u16string_view word)
{
    // The block type words of the records show as the types' labels.
    if (const CBlockTypeInfo* type = FindBlockType(CString(word))) {
        line.subject = type->displayName;
        // The label is a dictionary key, so it is translated when the line is shown, not here.
        line.subjectIsKey = true;
        return;
    }
    // An unknown type word is shown as recorded and is not marked as a key.
    line.subject = CString(word);
}

const char16_t* Translated(const char16_t* key)
{
    // The lookup gives null for a key it does not know; the key, itself English text, then takes
    // its place, so a missing translation still gives a readable line.
    const char16_t* text = Translate(key);
    return text != nullptr ? text : key;
}

} // namespace

// Picks the row and the subject but translates nothing: the line holds keys, and HistoryLineText
// puts them into the user's language later.
CHistoryLine DescribeHistoryText(const CString& text, const HistoryBlockNames& blockNameOf)
{
    CHistoryLine line;
    const std::vector<std::u16string_view> fields = Fields(text);
    const SLineRow* row = FindRow(fields);
    // HistoryLineText recognizes such a line by its missing format.
    if (row == nullptr)
        return line;
    line.format = row->format;
    // Empty when the command has no values. The test on the rest below is needed too: with a
    // single field, the position after the separator would lie beyond the end of the text, and
    // substr would throw.
    const std::u16string_view first = fields.size() > 1 ? fields[1] : std::u16string_view();
    // Names and paths may hold the separator themselves.
    const std::u16string_view rest =
        fields.size() > 1 ? text.View().substr(fields[0].size() + 1) : std::u16string_view();
    switch (row->subject) {
    case ESubject::kNone:
        break;
    case ESubject::kBlock:
        SetBlockSubject(line, fields, 1, blockNameOf);
        break;
    // In "effect;x;0x1A" the block is looked up by the third element, id 26; the field before it
    // is passed over.
    case ESubject::kSecondBlock:
        SetBlockSubject(line, fields, 2, blockNameOf);
        break;
    case ESubject::kText:
        line.subject = CString(rest);
        break;
    // Works on the unsplit rest: "background_set;C:\a;b.png" gives "a;b.png", where the first
    // field alone would give "a".
    case ESubject::kFile:
        line.subject = CString(FileNameOf(rest));
        break;
    case ESubject::kType:
        SetTypeSubject(line, first);
        break;
    }
    return line;
}

// Translates at the time of the call. The text passed in is used only when the line has no format.
CString HistoryLineText(const CHistoryLine& line, const CString& text)
{
    if (line.format == nullptr)
        return text;
    const CString subject = line.subjectIsKey ? CString(Translated(line.subject.GetString())) : line.subject;
    // The translation itself is the format string, so it must keep the %s of its key. The subject
    // goes in as an argument, so a percent sign in a block or file name is not read as a format.
    return FormatText(Translated(line.format), subject);
}
