/*
 * Builds the command strings that the dialog page takes and the title, text and buttons of its
 * message boxes; the functions keep no state of their own. A command is a word followed by fields
 * split at ",", so much of the code keeps a text from outside from splitting a field or turning
 * into markup. Failure texts pass through MessageText, which escapes and cuts them, and
 * MessageSelectCommand packs a text and its buttons with MessageBoxField. The product form grows
 * record by record in one string: BeginRecord opens a record, and the code after it adds the
 * extras and the closing ";".
 */
#include "pages/dialog_page.h"

#include <cstring>
#include <string>
#include <string_view>

#include "foundation/maths/small_helpers.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "pages/html_text.h"
#include "pages/page_rows.h"
#include "platform/format.h"

namespace dialog_page {

namespace {

// Takes three colour bytes, extra style, extra attributes and the content, in that order. "%%"
// stands for one "%" because the string is a format.
constexpr char16_t kLineFormat[] =
    u"<div style=\"width:100%%; background-color:#%02x%02x%02x; %s\" %s>%s</div>\r\n";

// The dictionary's text of a key, the key itself when it is missing.
CString Tr(const char16_t* key)
{
    const char16_t* text = Translate(key);
    return CString(text != nullptr ? text : key);
}

// An entry's line as the list shows it: cut to a bounded length, then
// escaped.
CString ListedText(const CString& text)
{
    // The cut comes before the escaping, so it cannot fall inside an entity. The result may
    // therefore be longer than kMaxListedText: 1000 quotation marks become 6000 units of "&quot;".
    std::u16string_view view = text.View();
    if (view.size() <= static_cast<size_t>(kMaxListedText))
        return EscapeHtml(view);
    CString cut = EscapeHtml(view.substr(0, kMaxListedText));
    cut += u"...";
    return cut;
}

// These texts are dictionary keys as well as HTML. They go out unescaped so that their "<br/>"
// works, and a translation has to be valid HTML too.
constexpr char16_t kCannotOpen[] = u"Can not open file for read! <br/>\r\n";
constexpr char16_t kNotAPicture[] = u"This is not a Lumivor picture: ";
constexpr char16_t kCannotSave[] = u"Can not save file! <br/>\r\n";

// A message text made of our own HTML and a text from outside (a path, a
// failure text), escaped and cut so that the whole text fits the box.
CString MessageText(const CString& ownHtml, const CString& outside)
{
    // The room is what our own HTML leaves, counted in escaped units: the untranslated kCannotOpen
    // has 35 units, so a path gets 9965.
    const int32_t room = kMaxMessageText - ownHtml.GetLength();
    CString text = ownHtml;
    // Without this test a negative room would turn into a huge size_t and lift the limit. With no
    // room left the outside text is dropped, while our own HTML is never cut.
    if (room > 0)
        text += EscapeHtml(outside.View(), static_cast<size_t>(room));
    return text;
}

// A message with no buttons of its own.
CMessageText Failure(const char16_t* title, const CString& text)
{
    // Just the title is translated here. The text is taken as finished HTML, so callers translate
    // or escape it first.
    return {Tr(title), text, CString()};
}

CString ListLine(const CHistoryListLine& line)
{
    const CString text = ListedText(line.text);
    // The current entry gets no onclick, as there is nowhere to go. The text is passed as an
    // argument and not as part of the format, so a "%" in it stays plain text.
    if (line.shade == EHistoryLineShade::kCurrent)
        return FormatText(kLineFormat, 220, 220, 255, u"cursor: default; ", u"", text);
    const CString click = FormatText(u"onclick=\"ShellCommand('history;%d');\"", line.entry);
    // Past entries are grey (220) and the remaining ones white (255); both send "history;" and
    // their entry number when clicked.
    const int shade = line.shade == EHistoryLineShade::kPast ? 220 : 255;
    return FormatText(kLineFormat, shade, shade, shade, u"cursor: hand; ", click, text);
}

// The character of a numeric character reference at `at` ("&#39;",
// "&#x27;") and the reference's length; 0 when there is none.
int ReadNumericReference(const std::u16string_view html, size_t at, char32_t& character)
{
    // `at` must not lie beyond the end, or substr throws; MessageBoxField calls this with
    // positions inside the text.
    if (html.substr(at, 2) != u"&#")
        return 0;
    size_t i = at + 2;
    const bool hex = i < html.size() && (html[i] == u'x' || html[i] == u'X');
    i += hex ? 1 : 0;
    const size_t digitsAt = i;
    uint32_t value = 0;
    // Seven digits are enough for the largest code point (1114111), and seven hex digits still fit
    // in 32 bits, so value cannot overflow. After a longer number the next unit is a digit and not
    // ";", and the reference is refused.
    for (; i < html.size() && i - digitsAt < 7; ++i) {
        const char16_t c = html[i];
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (hex && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (hex && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
    }
    // Zero, values above U+10FFFF and lone surrogates are no characters, so such a reference is
    // left as text.
    const bool valid = value != 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
    if (i == digitsAt || i >= html.size() || html[i] != u';' || !valid)
        return 0;
    character = value;
    // Counts from the "&" through the ";": for "&#39;" at 0, i stops at 4 and the length is 5.
    return static_cast<int>(i + 1 - at);
}

// A character as HTML without "#": escaped as every text of the pages is,
// but for the two characters whose escaped forms would hold a "#" (the
// apostrophe's numeric reference) or be one: those take their named entity.
void AppendWithoutHash(std::u16string& out, char32_t character)
{
    if (character == U'\'') {
        out += u"&apos;";
        return;
    }
    if (character == U'#') {
        out += u"&num;";
        return;
    }
    std::u16string units;
    if (character < 0x10000) {
        units += static_cast<char16_t>(character);
    } else {
        // Splits a character above U+FFFF into its surrogate pair: U+1F600 leaves 0xF600, which
        // gives 0xD83D and 0xDE00.
        character -= 0x10000;
        units += static_cast<char16_t>(0xD800 + (character >> 10));
        units += static_cast<char16_t>(0xDC00 + (character & 0x3FF));
    }
    // Escaping again keeps a decoded markup character as text: "&#60;" becomes "&lt;" and not the
    // start of a tag.
    out += EscapeHtml(units).View();
}

} // namespace

CString HistoryHtml(const std::vector<CHistoryListLine>& lines)
{
    if (lines.empty())
        return FormatText(u"<div>%s</div>", Tr(u"(Empty)"));
    CString html;
    for (const CHistoryListLine& line : lines)
        html += ListLine(line);
    return html;
}

CString ShowHistoryText(const std::vector<CHistoryListLine>& lines)
{
    CString message(u"show_history,");
    message += HistoryHtml(lines);
    return message;
}

CString ExportStartedText()
{
    return CString(u"progress2,") + Translate(u"Export");
}

CString ExportProgressText(bool waiting, const CString& blockName, int32_t blocksDone, int32_t blocksTotal,
                           int32_t blockDone, int32_t blockTotal)
{
    const CString prefix = waiting ? Tr(u"Waiting for render - ") : CString();
    // EscapeText changes its argument in place, so it works on a copy of the name.
    CString name = blockName;
    EscapeText(name);
    return FormatText(u"update_progress2,%s%s,%d/%d,%d/%d", prefix.GetString(), name.GetString(), blocksDone,
                      blocksTotal, blockDone, blockTotal);
}

CString PublishStartedText()
{
    return CString(u"progress3,") + Translate(u"Publish");
}

CString PublishRenderProgressText(const CString& prefix, const CString& blockName, int32_t blocksDone,
                                  int32_t blocksTotal, int32_t blockDone, int32_t blockTotal, int32_t step,
                                  int32_t stepCount)
{
    CString name = blockName;
    EscapeText(name);
    return FormatText(u"update_progress3,%s%s,%d/%d,%d/%d,%d/%d", prefix.GetString(), name.GetString(),
                      blocksDone, blocksTotal, blockDone, blockTotal, step, stepCount);
}

CString PublishUploadProgressText(const CString& label, int32_t step, int32_t stepCount)
{
    // Same command word as the render progress, but with one pair of numbers after the label where
    // that has three.
    return FormatText(u"update_progress3,%s,%d/%d", label.GetString(), step, stepCount);
}

CMessageText PublishNotLoggedInMessage()
{
    return Failure(u"Not logged in", Tr(u"Please log in before publishing."));
}

CMessageText PublishNotSavedMessage()
{
    return Failure(u"File not saved", Tr(u"Please save file before publish."));
}

CMessageText PublishErrorMessage(const CString& text)
{
    return Failure(u"Publish error", MessageText(CString(), text));
}

CMessageText DownloadFailedMessage(const CString& productId)
{
    CString id = productId;
    // The translated text is itself the format, so each translation must keep exactly one "%s".
    // The filled-in text is escaped as a whole, its quotation marks included.
    const CString format = Tr(u"Unable to download Lumivor file with product id = \"%s\".");
    return Failure(u"Error", MessageText(CString(), FormatText(format.GetString(), id.GetString())));
}

CMessageText CannotOpenMessage(const CString& path)
{
    return Failure(u"Error", MessageText(Tr(kCannotOpen), path));
}

CMessageText OpenFailedMessage(const CString& failureText)
{
    return Failure(u"Error", MessageText(CString(), failureText));
}

CMessageText NotAPictureMessage(const CString& path, const CString& failure)
{
    // The file's path, and on a line of its own what the reader found wrong
    // (as far as the room allows).
    CString text = MessageText(Tr(kNotAPicture), path);
    const CString lineBreak(u"<br/>");
    // The failure is added only if at least one unit is left after the line break: a text of 9990
    // units plus 5 leaves 5. The first result is passed on as our own HTML, because its path is
    // already escaped and must not be escaped twice.
    if (text.GetLength() + lineBreak.GetLength() < kMaxMessageText)
        text = MessageText(text + lineBreak, Tr(failure.GetString()));
    return Failure(u"Error", text);
}

CMessageText ReadFailedMessage(const CString& failure)
{
    return Failure(u"Fatal error!", MessageText(CString(), failure));
}

CMessageText CannotSaveMessage(const CString& path)
{
    return Failure(u"Error", MessageText(Tr(kCannotSave), path));
}

CMessageText SaveModifiedQuestion()
{
    // The buttons are one dictionary key. A translation may change the labels but must keep the
    // words in brackets, since AskSaveModified compares the answer with "Save" and "Discard".
    return {Tr(u"Save the file?"), Tr(u"The file is modified, save it?"),
            Tr(u"[Save]*Save[Discard]Discard[Cancel]Cancel")};
}

CMessageText UnwritableExportTypeMessage()
{
    return Failure(u"Export", UnwritableTypeText());
}

CMessageText CannotCreateExportFileMessage(const CString& path)
{
    return Failure(u"Can not open file", MessageText(CString(), path));
}

CMessageText ExportFailedMessage()
{
    return Failure(u"Error", Tr(u"Can not export image!"));
}

CMessageText ControlPointMessage()
{
    return Failure(u"Error: Can not delete the point.", Tr(u"The control point can not be deleted!"));
}

CMessageText DeletePointQuestion(bool openCurve)
{
    // Only the explanation depends on the curve's kind. The words in brackets must survive
    // translation, as DeleteAnswer matches them; "ABORT" is not among its matches and so falls
    // through to keeping the point.
    return {Tr(u"Warning: Delete the point?"),
            Tr(openCurve ? u"The open curve has only two points, and deleting the point will destroy the "
                           u"curve(fixable)."
                         : u"The close curve has only three points, and deleting the point will destroy the "
                           u"curve(fixable)."),
            Tr(u"[ABORT]*Keep the point.[REMOVE_POINT]Delete the point and destroy the curve.[REMOVE_BLOCK]"
               u"Delete the whole block.")};
}

CMessageText DeleteBorderCurveQuestion(bool onlyCurve)
{
    // "REMOVE_BLOCK" is offered only here, where losing the curve destroys the block anyway;
    // otherwise the curve can go and the block stays with a changed border.
    if (onlyCurve)
        return {Tr(u"Warning: Delete the curve?"),
                Tr(u"The curve is the border of a block. Deleting the curve destroys the block (fixable)"),
                Tr(u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and destroy the block."
                   u"[REMOVE_BLOCK]Delete the whole block.")};
    return {Tr(u"Warning: Delete the curve?"),
            Tr(u"The curve is border of a block. Deleting the curve changes the block's border"),
            Tr(u"[ABORT]*Keep the curve.[REMOVE_CURVE]Delete the curve and change the block border.")};
}

CMessageText ServerErrorMessage(const CString& text)
{
    return Failure(u"Error", MessageText(CString(), text));
}

CString ShopMessageHtml(const CString& text)
{
    // No length limit is given, so the text is not cut to kMaxMessageText as MessageText would do.
    return EscapeHtml(text.View());
}

CString UnwritableTypeText()
{
    return Tr(u"Lumivor exports PNG and JPEG images only. Please choose a file name ending in .png or .jpg.");
}

CString CommandLineOpenFailure(const CString& path)
{
    // The path stays unescaped because this is plain text. It must be escaped before it is shown
    // as HTML, as OpenFailedMessage does with its argument.
    return Tr(u"Unable to open file from command line: ") + path;
}

CString OkButtons()
{
    // Only the label is translated; the answer word "OK" in brackets stays the same in every
    // language.
    return CString(u"[OK]*") + Tr(u"OK");
}

CString ColorTransparentText(const CString& arguments, int32_t red, int32_t green, int32_t blue)
{
    // The commas inside the arguments go on separating fields: "a,b" with the colour 255, 0, 16
    // ends the command with "a,b,255,0,16".
    return FormatText(u"dialog_color_transparent,%s,%d,%d,%d", arguments, red, green, blue);
}

CString TransparentVisibleText(bool visible)
{
    return visible ? CString(u"dialog_color_transparent_visible,1")
                   : CString(u"dialog_color_transparent_visible,0");
}

CString SystemColorText(const CString& prefix, int32_t red, int32_t green, int32_t blue)
{
    return FormatText(u"#%s%d,%d,%d,1", prefix, red, green, blue);
}

CString TransparentWeightBackText(const CString& arguments)
{
    return u"#dialog_color_transparent_weight_back," + SemicolonsToCommas(arguments);
}

CString TransparentSelectColorBackText(const CString& arguments)
{
    return u"#dialog_color_transparent_select_color_back," + SemicolonsToCommas(arguments);
}

CString Color2SettingsText(const CString& arguments)
{
    return u"color_2_settings," + arguments;
}

CString Color2SettingsReplyText(const CString& command)
{
    return Color2SettingsText(SemicolonsToCommas(command));
}

CString HelpAboutText(const CString& arguments, const CString& version)
{
    // Nothing is put between the command word and the arguments, so a separator there has to come
    // with the arguments.
    return FormatText(u"dialog_help_about%s,%s,%s", arguments, version, Translated(u"All rights reserved."));
}

CString MessageBoxField(const CString& html)
{
    // The page turns every "#" back into ",": a "#" of the text travels as
    // its entity, and a numeric reference ("&#39;", which EscapeHtml writes)
    // as its character or named entity, which the page's HTML shows alike.
    const std::u16string_view text = html.View();
    std::u16string field;
    field.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t character = 0;
        // References are tried first, since the plain "#" rule below would break "&#39;" into
        // "&&num;39;". For example, "a,b&#39;c#d" becomes "a#b&apos;c&num;d", and the page reads
        // its one "#" as the comma.
        if (const int length = ReadNumericReference(text, i, character)) {
            AppendWithoutHash(field, character);
            i += static_cast<size_t>(length);
            continue;
        }
        if (text[i] == u'#')
            field += u"&num;";
        else
            field += text[i] == u',' ? u'#' : text[i];
        ++i;
    }
    // A character decoded from a reference may itself be a ",".
    for (char16_t& c : field) {
        if (c == u',')
            c = u'#';
    }
    return CString(std::move(field));
}

CString MessageSelectCommand(const CString& text, const CString& buttons)
{
    return u"dialog_message_select," + MessageBoxField(text) + u"," + MessageBoxField(buttons);
}

// ---------------------------------------------------------------------------
// Product information form

namespace {

// The dictionary's text of a key, empty when the dictionary lacks it.
CString TranslatedOrEmpty(const char16_t* key)
{
    // Differs from Tr in the missing case: AppendOptions already sends the option itself, so a
    // lacking translation leaves the part after the "." empty.
    const char16_t* text = Translate(key);
    return CString(text != nullptr ? text : u"");
}

void AppendItem(CString& form, const CString& item)
{
    form += EscapeFormItem(item);
}

// "kind,label,value" without the record's end.
void BeginRecord(CString& form, const char16_t* kind, const CString& label, const CString& value)
{
    // The kind and the commas are written raw, while label and value are escaped. The record stays
    // open so that the caller can add options or a note before the ";".
    form += kind;
    form += u",";
    AppendItem(form, label);
    form += u",";
    AppendItem(form, value);
}

// ",option.translation" for each option; the record's end.
void AppendOptions(CString& form, std::span<const char16_t* const> options)
{
    for (const char16_t* option : options) {
        form += u",";
        // The option goes out as it is stored, and only the lookup uses ShownEnglish. Without a
        // translation the "." is still written, so each option keeps its two parts.
        AppendItem(form, CString(option));
        form += u".";
        AppendItem(form, TranslatedOrEmpty(ShownEnglish(option)));
    }
    form += u";";
}

CString FirstSelected(const CProductInformation::CEnum& field)
{
    // A field may hold several selections, but the record has one value, so the first is shown;
    // the test keeps front() off an empty list.
    return field.selection.empty() ? CString() : CString(field.selection.front());
}

CString FirstSelected(const CProductInformation::CRedefine& field)
{
    return field.values.empty() ? CString() : field.values.front();
}

void AppendEnum(CString& form, const char16_t* key, const CProductInformation::CEnum& field)
{
    BeginRecord(form, u"enum", GetFieldLabel(key), FirstSelected(field));
    AppendOptions(form, field.options);
}

void AppendRedefine(CString& form, const char16_t* key, const CProductInformation::CRedefine& field)
{
    BeginRecord(form, u"user_define", GetFieldLabel(key), FirstSelected(field));
    // "User define" is added ahead of the field's own options in the same two-part form.
    // AppendOptions then ends the record, so no ";" is written here.
    form += u",";
    AppendItem(form, CString(u"User define"));
    form += u".";
    AppendItem(form, TranslatedOrEmpty(u"User define"));
    AppendOptions(form, field.options);
}

void AppendReadOnly(CString& form, const char16_t* key, const CString& value, const CString& note)
{
    BeginRecord(form, u"read_only_text", GetFieldLabel(key), value);
    // The note's comma is written even for an empty note, which keeps every read-only record at
    // four fields.
    form += u",";
    AppendItem(form, note);
    form += u";";
}

CString WorkIdShown(const std::array<uint8_t, 16>& workId)
{
    GUID guid;
    static_assert(sizeof guid == 16);
    // The bytes are copied and not cast, which avoids alignment and aliasing trouble; the
    // assertion stops the build if the sizes ever differ.
    std::memcpy(&guid, workId.data(), sizeof guid);
    if (IsZero4(guid))
        return TranslatedOrEmpty(u"No product ID which is distributed when first published.");
    return GuidToString(guid);
}

} // namespace

CString EscapeFormItem(const CString& text)
{
    CString escaped = text;
    EscapeText(escaped);
    // This step comes last, so EscapeText never sees the "%" that it adds.
    escaped.Replace(u".", u"%2e");
    return escaped;
}

CString ProductInformationText(const CProductInformation& information, bool editable,
                               const std::array<uint8_t, 16>& workId)
{
    CString form(u"product_information,");
    // The page's flag is the reverse of the parameter: editable gives "disabled,0".
    form += editable ? u"disabled,0;" : u"disabled,1;";
    BeginRecord(form, u"singleline_text", GetFieldLabel(u"product_name"), information.productName.text);
    form += u";";
    // Compares with the untranslated word, so the test does not depend on the current language;
    // translation happens only for what is shown.
    if (information.productor.text == u"Anonymous")
        AppendReadOnly(
            form, u"productor", TranslatedOrEmpty(u"Anonymous"),
            TranslatedOrEmpty(u"If the author was not logged in when the file was created, the author "
                              u"in the file information is 'Anonymous', which is replaced with the user "
                              u"name when it is uploaded."));
    else
        AppendReadOnly(form, u"productor", information.productor.text, CString());
    BeginRecord(form, u"multiline_text",
                GetFieldLabel(u"discription") + TranslatedOrEmpty(u"(The more content the easier to find)"),
                information.description.text);
    form += u";";
    AppendEnum(form, u"sex", information.sex);
    AppendEnum(form, u"age_group", information.ageGroup);
    AppendRedefine(form, u"occupation", information.occupation);
    AppendRedefine(form, u"race", information.race);
    AppendRedefine(form, u"style", information.style);
    AppendReadOnly(form, u"product ID", WorkIdShown(workId), CString());
    return form;
}

} // namespace dialog_page
