// The product information record: option lists, field values, defaults and the
// document record. See product_information.h.
#include "document/file/product_information.h"

#include <algorithm>
#include <ctime>
#include <mutex>

#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"

namespace {

// Selections of a CEnum hold pointers into these arrays, and comparing two records compares those
// pointers. The texts also go into the document record as they stand and are matched exactly when
// read, so after a change of spelling an older record's sex or age group comes back unselected.
constexpr const char16_t* kSex[] = {u"Male", u"Female"};
constexpr const char16_t* kAgeGroup[] = {u"Baby", u"Child", u"Youth", u"Mature", u"Aged"};
// Occupation, race and style are stored as texts, not as positions, so the order of these lists
// can change without altering a stored record. A stored text that no longer matches an entry is
// kept, but then counts as the user's own.
constexpr const char16_t* kOccupation[] = {
    u"Unemployed", u"Entrepreneur", u"Pupils",    u"School student", u"University/college student",
    u"Doctor",     u"Teacher",      u"Nurse",     u"Farmer",         u"Barber",
    u"Actor",      u"Dentist",      u"Scientist", u"Phisicist",      u"Artist",
    u"Biologist",  u"Worker",       u"Chemist",   u"Soldier",        u"Waiter",
    u"Paiter",     u"Politition"};
constexpr const char16_t* kRace[] = {u"Unkown", u"Hybrid", u"White", u"Black",
                                     u"Yellow", u"Gods",   u"Ghost", u"Fairy"};
constexpr const char16_t* kStyle[] = {
    u"Self-styled", u"Realistic",     u"Free-hand",  u"Cartoon",         u"Renaissance", u"Neoclassical",
    u"Photography", u"Realism",       u"Abstracts",  u"Impressionism",   u"Divisionism", u"Fauvism",
    u"Cubism",      u"Expressionism", u"Surrealism", u"Action painting", u"Popular",     u"Minimalism"};

// Guards g_userSource, which may be replaced while another thread asks for the user's name.
std::mutex g_userSourceLock;
CProductInformation::CUserNameSource g_userSource;

// An empty list gives an empty text, which the choice fields' SetValue turns back into no choice.
CString JoinWithComma(const std::vector<CString>& texts)
{
    CString out;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out.AppendChar(u',');
        out.Append(texts[i]);
    }
    return out;
}

// A user's text with the list separator made harmless.
CString WithSafeSeparator(const CString& text)
{
    CString safe = text;
    safe.Replace(CProductInformation::kSeparator, CProductInformation::kSeparatorSafe);
    return safe;
}

// 00:00 local time of the day `t` falls in.
int64_t LocalMidnight(std::time_t t)
{
    std::tm parts{};
    localtime_r(&t, &parts);
    parts.tm_hour = 0;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    // Lets mktime work out whether summer time applies at midnight. The value localtime_r left
    // belongs to the time of `t`, and on a day when the clocks change it could put the result an
    // hour off.
    parts.tm_isdst = -1;
    return static_cast<int64_t>(std::mktime(&parts));
}

CString LoggedInUser()
{
    // The source is called with the lock held, so it must not call SetUserNameSource itself: the
    // mutex is not recursive. The test for an empty source is needed because calling an empty
    // std::function throws.
    std::lock_guard<std::mutex> guard(g_userSourceLock);
    return g_userSource ? g_userSource() : CString();
}

} // namespace

std::span<const char16_t* const> CProductInformation::SexOptions()
{
    return kSex;
}
std::span<const char16_t* const> CProductInformation::AgeGroupOptions()
{
    return kAgeGroup;
}
std::span<const char16_t* const> CProductInformation::OccupationOptions()
{
    return kOccupation;
}
std::span<const char16_t* const> CProductInformation::RaceOptions()
{
    return kRace;
}
std::span<const char16_t* const> CProductInformation::StyleOptions()
{
    return kStyle;
}

// Waits for a call of the old source that is still running. Once this returns, LoggedInUser no
// longer uses the old source, and what that source refers to may be destroyed.
void CProductInformation::SetUserNameSource(CUserNameSource source)
{
    std::lock_guard<std::mutex> guard(g_userSourceLock);
    g_userSource = std::move(source);
}

// ---------------------------------------------------------------------------
// Fields

void CProductInformation::CBase::GetValue(CString&) const {}
// Dates, ratio and prices do not override this pair, so a text set through CBase leaves them
// unchanged.
void CProductInformation::CBase::SetValue(const CString&) {}

void CProductInformation::CEnum::GetValue(CString& out) const
{
    std::vector<CString> texts;
    for (const char16_t* option : selection)
        texts.emplace_back(option);
    out = JoinWithComma(texts);
}

void CProductInformation::CEnum::SetValue(const CString& text)
{
    selection.clear();
    if (const char16_t* option = FindOption(text))
        selection.push_back(option);
}

// Returns the list's own pointer, not one into `text`, so the result stays valid after `text` is
// gone and can be found again in a selection by comparing pointers.
const char16_t* CProductInformation::CEnum::FindOption(const CString& text) const
{
    for (const char16_t* option : options) {
        if (text.View() == option)
            return option;
    }
    return nullptr;
}

void CProductInformation::CEnum::Select(const CString& text, bool on)
{
    const char16_t* option = FindOption(text);
    if (option == nullptr)
        return;
    auto found = std::find(selection.begin(), selection.end(), option);
    // Selecting twice adds no duplicate, and deselecting something that is not selected does
    // nothing. New choices go to the end, so the joined text follows the order of picking, not
    // that of the list.
    if (on && found == selection.end())
        selection.push_back(option);
    else if (!on && found != selection.end())
        selection.erase(found);
}

void CProductInformation::CRedefine::GetValue(CString& out) const
{
    out = JoinWithComma(values);
}

void CProductInformation::CRedefine::SetValue(const CString& text)
{
    values.clear();
    if (!text.IsEmpty())
        values.push_back(WithSafeSeparator(text));
}

bool CProductInformation::CRedefine::IsOption(const CString& text) const
{
    return std::any_of(options.begin(), options.end(), [&](const char16_t* o) { return text.View() == o; });
}

bool CProductInformation::CRedefine::IsSelected(const CString& text) const
{
    return std::find(values.begin(), values.end(), text) != values.end();
}

// The pointer leads into `values` and is good only until that vector next changes.
const CString* CProductInformation::CRedefine::GetUserValue() const
{
    for (const CString& value : values) {
        if (!IsOption(value))
            return &value;
    }
    return nullptr;
}

void CProductInformation::CRedefine::Select(const CString& text, bool on)
{
    // Stored values have had their separator replaced, so the text gets the same treatment before
    // the search; otherwise a text containing the separator could not be found again to deselect
    // it.
    const CString value = WithSafeSeparator(text);
    auto found = std::find(values.begin(), values.end(), value);
    if (on && found == values.end())
        values.push_back(value);
    else if (!on && found != values.end())
        values.erase(found);
}

// Replaces the first value that is not an option and leaves the options alone: with "Doctor" and
// "Baker" stored, enabling "Pilot" gives "Doctor" and "Pilot". When disabling, `text` plays no
// part: that first value is removed whatever it says.
void CProductInformation::CRedefine::SetUserValue(const CString& text, bool enabled)
{
    const CString value = WithSafeSeparator(text);
    auto user = std::find_if(values.begin(), values.end(), [&](const CString& v) { return !IsOption(v); });
    if (!enabled) {
        if (user != values.end())
            values.erase(user);
        return;
    }
    if (user != values.end())
        *user = value;
    else
        values.push_back(value);
}

void CProductInformation::CDate::ResetRange()
{
    std::tm first{};
    // tm_year counts from 1900, so this is 119; tm_mon counts from 0, so 0 is January.
    first.tm_year = 2019 - 1900;
    first.tm_mon = 0;
    first.tm_mday = 1;
    first.tm_isdst = -1;
    from = static_cast<int64_t>(std::mktime(&first));
    to = LocalMidnight(std::time(nullptr));
}

// ---------------------------------------------------------------------------
// The record

CProductInformation::CProductInformation()
    : sex(kSex), ageGroup(kAgeGroup), occupation(kOccupation), race(kRace), style(kStyle)
{
    // Every other field starts with its flag on.
    description.any = false;
}

void CProductInformation::SetDefaults()
{
    const char16_t* unnamed = Translate(u"Unnamed");
    // Translate may return null, in which case the name stays empty.
    productName.text = unnamed != nullptr ? CString(unnamed) : CString();
    description.text.Empty();
    const CString user = LoggedInUser();
    productor.text = user.IsEmpty() ? CString(u"Anonymous") : user;
    sex.selection.clear();
    ageGroup.selection.clear();
    occupation.values.clear();
    race.values.clear();
    style.values.clear();
}

void CProductInformation::Reset()
{
    productName.text.Empty();
    description.text.Empty();
    productor.text.Empty();
    sex.selection.clear();
    ageGroup.selection.clear();
    occupation.values.clear();
    race.values.clear();
    style.values.clear();
    // Works out today's date anew, so a record kept for several days gets a current end of range.
    createTime.ResetRange();
    lastModifyTime.ResetRange();
    aspectRatio.low = -1.0;
    aspectRatio.high = -1.0;
    structurePrice.low = 0;
    structurePrice.high = -3;
    editPrice.low = 0;
    editPrice.high = -3;
}

// One function both reads and writes, so the order of the calls is the record's format: four
// texts, then five choices. Adding, dropping or moving one makes existing records unreadable in
// their old layout. In any mode but read or write nothing is touched.
void CProductInformation::Serialize(CMyFile& file)
{
    if (file.mode != CMyFile::kModeRead && file.mode != CMyFile::kModeWrite)
        return;
    file.SerializeString(productName.text);
    file.SerializeString(productor.text);
    file.SerializeString(description.text);
    // The author is stored twice; when reading, the second copy is the one
    // that remains.
    file.SerializeString(productor.text);
    CBase* const choices[] = {&sex, &ageGroup, &occupation, &race, &style};
    for (CBase* field : choices) {
        CString text;
        if (file.mode == CMyFile::kModeWrite)
            field->GetValue(text);
        file.SerializeString(text);
        if (file.mode == CMyFile::kModeRead)
            field->SetValue(text);
    }
}

void CProductInformation::SetFromDialog(const std::vector<CString>& texts)
{
    // The position in this list pairs each field with its text, so it must match the order of the
    // dialog's answer. With three texts only name, description and sex are set; texts beyond the
    // seventh are ignored.
    CBase* const fields[] = {&productName, &description, &sex, &ageGroup, &occupation, &race, &style};
    const size_t count = std::min(texts.size(), std::size(fields));
    for (size_t i = 0; i < count; ++i) {
        CString text = texts[i];
        UnescapeText(text);
        fields[i]->SetValue(text);
    }
}

// Leaves out the "any" flags, dates, ratio, prices and owner. Choices compare in order, so the
// same two occupations picked in opposite order count as different.
bool CProductInformation::operator==(const CProductInformation& other) const
{
    return productName.text == other.productName.text && description.text == other.description.text &&
           productor.text == other.productor.text && sex.selection == other.sex.selection &&
           ageGroup.selection == other.ageGroup.selection && occupation.values == other.occupation.values &&
           race.values == other.race.values && style.values == other.style.values;
}

std::vector<uint8_t> CProductInformation::RecordBytes()
{
    CMyFile stream;
    stream.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    // Has to be set before Serialize, which would otherwise return without writing.
    stream.mode = CMyFile::kModeWrite;
    Serialize(stream);
    stream.mode = CMyFile::kModeIdle;
    const uint8_t* bytes = stream.GetBuffer();
    // The bytes are copied out because the stream is local to this call; without a buffer the
    // result is empty.
    return bytes == nullptr ? std::vector<uint8_t>()
                            : std::vector<uint8_t>(bytes, bytes + stream.GetLength());
}
