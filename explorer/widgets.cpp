/*
 * Draws a page's texts, buttons, choice boxes and pictures, and turns clicks on them into command
 * texts posted to the page. Drawing enters through DrawWidget, which paints border and background
 * and then calls the kind's own Draw. A text goes from GetTextPlace through clipping and font
 * fitting to a text raster shared under a lock, and GetTextExtent repeats those steps to report
 * the same result. Click handlers change the widget's fields before they ask for a redraw, because
 * drawing reads those fields. An image shows a stand-by picture until the download cache or
 * downloaded bytes supply the real one.
 */
#include "explorer/widgets.h"

#include <algorithm>
#include <mutex>

#include "explorer/explorer.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/text_raster.h"
#include "foundation/stream/object_stream.h"
#include "platform/program_folder.h"

namespace NExplorer {

// With a channel of 150 the light value is 270, capped to 255, and the dark value is 105. The cap
// comes before the conversion to a byte, which could not hold 270.
void GetBorderColors(const CRgba& border, CRgba& light, CRgba& dark)
{
    auto lighter = [](uint8_t channel) { return RoundToByte(std::min(255.0, channel * 1.8)); };
    auto darker = [](uint8_t channel) { return RoundToByte(channel * 0.7); };
    light = CRgba{lighter(border.red), lighter(border.green), lighter(border.blue), border.alpha};
    dark = CRgba{darker(border.red), darker(border.green), darker(border.blue), border.alpha};
}

namespace {

// A failed load is only reported on stderr, so one missing picture does not keep the others from
// loading.
void LoadPicture(CPaint& picture, const char* relative)
{
    const std::string path = ProgramPath(std::string_view(relative)).string();
    const CString widePath(path.c_str());
    if (!picture.LoadImageFile(widePath.GetString()))
        std::fprintf(stderr, "Widget picture %s is missing.\n", path.c_str());
}

} // namespace

const CWidgetPictures& CWidgetPictures::Get()
{
    static CWidgetPictures pictures;
    static std::once_flag loaded;
    // Several threads may make the first call: one loads, the others wait here, so no caller gets
    // half-filled pictures.
    std::call_once(loaded, [] {
        // The order of both arrays must follow EBoxPicture, since the loop stores entry i at index
        // i and drawing looks it up by that enum.
        const char* boxes[4] = {"small_control/checkbox_true.bmp", "small_control/checkbox_false.bmp",
                                "small_control/checkbox_true_disabled.bmp",
                                "small_control/checkbox_false_disabled.bmp"};
        const char* radios[4] = {"small_control/radio_true.png", "small_control/radio_false.png",
                                 "small_control/radio_true_disabled.png",
                                 "small_control/radio_false_disabled.png"};
        for (int i = 0; i < 4; ++i) {
            LoadPicture(pictures.checkBox[i], boxes[i]);
            LoadPicture(pictures.radio[i], radios[i]);
        }
        LoadPicture(pictures.dropListButton, "small_control/drop_list_button.bmp");
        LoadPicture(pictures.loading, "small_control/loading.bmp");
        LoadPicture(pictures.loadError, "small_control/load_error.bmp");
    });
    return pictures;
}

int GetBoxPicture(bool enabled, bool checked)
{
    if (enabled)
        return checked ? kBoxChecked : kBoxUnchecked;
    return checked ? kBoxCheckedDisabled : kBoxUncheckedDisabled;
}

// ---------------------------------------------------------------------------
// CObject

CObject::CObject(CExplorer& page) : m_page(page) {}

// Uses the page, so the page must still be alive when its widgets are destroyed. The derived part
// is already gone here, so a virtual call made on this widget from Forget would reach CObject's
// version.
CObject::~CObject()
{
    m_page.Forget(this);
}

void CObject::Click(int, int)
{
    PostCommand();
}

int CObject::GetCursorId() const
{
    return command.IsEmpty() ? kCursorArrow : kCursorHand;
}

void CObject::PostCommand() const
{
    if (!command.IsEmpty())
        m_page.PostText(command);
}

// The background fills only the inside of the border, so a translucent border alone is enough to
// let the old pixels show through.
bool CObject::CoversItsRectangle() const
{
    const bool borderOpaque = borderStyle == kBorderNone || borderColor.alpha == 255;
    return background && backgroundColor.alpha == 255 && borderOpaque;
}

void CObject::SetVisible(bool flag)
{
    if (visible == flag)
        return;
    visible = flag;
    m_page.RedrawObject(this);
}

// The frame is drawn even when it leaves no room for content; background and Draw are then
// skipped.
void CObject::DrawWidget()
{
    if (!visible)
        return;
    DrawFrame();
    const int inset = ContentInset();
    const int w = width - 2 * inset, h = height - 2 * inset;
    if (w <= 0 || h <= 0)
        return;
    if (background) {
        m_page.SetColor(backgroundColor.red, backgroundColor.green, backgroundColor.blue,
                        backgroundColor.alpha);
        // The rectangle names its last column and row, hence the -1. With x 10, width 100 and a
        // border of 2, w is 96 and the fill runs from column 12 to 107.
        m_page.FillRect(CRectangle{x + inset, y + inset, x + inset + w - 1, y + inset + h - 1});
    }
    Draw();
}

// Raised puts the light colour at the top and left and the dark one at the bottom and right;
// sunken swaps them, and the flat style uses the plain border colour on all four sides.
void CObject::DrawFrame()
{
    if (borderStyle == kBorderNone)
        return;
    CRgba light, dark;
    GetBorderColors(borderColor, light, dark);
    const CRgba& topLeft = borderStyle == kBorderSunken   ? dark
                           : borderStyle == kBorderRaised ? light
                                                          : borderColor;
    const CRgba& bottomRight = borderStyle == kBorderSunken   ? light
                               : borderStyle == kBorderRaised ? dark
                                                              : borderColor;
    // Each pass draws a ring one pixel further in. The bottom and right lines come second, so they
    // take the top right and bottom left corners, which both pairs share.
    for (int i = 0; i < borderWidth; ++i) {
        const int left = x + i, top = y + i, right = x + width - 1 - i, bottom = y + height - 1 - i;
        m_page.SetColor(topLeft.red, topLeft.green, topLeft.blue, topLeft.alpha);
        m_page.DrawLine(left, top, right, top);
        m_page.DrawLine(left, top, left, bottom);
        m_page.SetColor(bottomRight.red, bottomRight.green, bottomRight.blue, bottomRight.alpha);
        m_page.DrawLine(right, top, right, bottom);
        m_page.DrawLine(left, bottom, right, bottom);
    }
}

// ---------------------------------------------------------------------------
// CText

CText::CText(CExplorer& page) : CObject(page)
{
    type = kTypeText;
}

void CText::Draw()
{
    DrawTextIn(GetTextPlace());
}

CText::CTextPlace CText::GetTextPlace() const
{
    return CTextPlace{text, x, y, width, height};
}

bool CText::ClipToContent(CTextPlace& place) const
{
    // The text stays inside the border.
    const int inset = ContentInset();
    // Right and bottom are worked out before left and top move, otherwise cutting the left side
    // would push the right edge outwards. For x 10, width 100 and a border of 2, a place covering
    // the whole widget becomes left 12, right 108, w 96.
    const int right = std::min(place.left + place.w, x + width - inset);
    const int bottom = std::min(place.top + place.h, y + height - inset);
    place.left = std::max(place.left, x + inset);
    place.top = std::max(place.top, y + inset);
    place.w = right - place.left;
    place.h = bottom - place.top;
    return place.w > 0 && place.h > 0;
}

int CText::TextFormat() const
{
    return formatFlags | (multiLine ? kTextWordBreak : kTextSingleLine);
}

namespace {

// The text raster reads "&" as a mnemonic mark: doubled, it shows as itself.
CString EscapeMnemonics(const CString& shown)
{
    CString escaped = shown;
    escaped.Replace(u"&", u"&&");
    return escaped;
}

// A text drawn at a smaller size than its own to fit its box keeps the middle
// of the line it takes at its own size, as its neighbours of that size show
// it: one aligned to the top is lowered by half the difference of the two
// sizes' pixel heights, but no further than the box has room below the
// smaller line's ink. Texts centred or aligned to the bottom move with the
// box's middle or bottom already. Needs the text raster's lock.
void KeepLineMiddle(int& top, int& h, int w, const char16_t* text, int ownSize, int drawnSize, int format)
{
    if (drawnSize >= ownSize || (format & (kTextVCenter | kTextBottom)) != 0)
        return;
    // Pixel sizes of 20 and 14 give a drop of 3. The limit of h - 1 leaves the box at least one
    // row.
    int drop = std::min((TextPixelSize(ownSize) - TextPixelSize(drawnSize)) / 2, h - 1);
    if (drop <= 0)
        return;
    // The ink is measured in the box before it is lowered. Ink that already reaches the bottom
    // makes the drop zero or negative, and the text then stays where it is.
    const CTextInk ink = MeasureTextInk(w, h, text, drawnSize, format);
    if (ink.right > ink.left)
        drop = std::min(drop, h - 1 - ink.bottom);
    if (drop <= 0)
        return;
    // Top and height change by the same amount, so the bottom edge of the box does not move.
    top += drop;
    h -= drop;
}

} // namespace

// The size is fitted to the unescaped text, as FittedFontSize escapes it itself; passing the
// escaped one would double each "&" twice.
void CText::DrawTextIn(const CTextPlace& wanted)
{
    CTextPlace place = wanted;
    if (!ClipToContent(place))
        return;
    CExplorer& page = GetPage();
    const CRgba& colour = hovered ? hoverTextColor : textColor;
    page.SetColor(colour.red, colour.green, colour.blue, colour.alpha);
    const CString escaped = EscapeMnemonics(place.shown);
    // Held until the raster is on the page: the raster is shared, so another text drawn in between
    // would replace this one.
    CCriticalSectionLock hold(GetTextRasterLock());
    const int size = FittedFontSize(place.shown, place.w, place.h);
    KeepLineMiddle(place.top, place.h, place.w, escaped.GetString(), fontSize, size, TextFormat());
    DrawTextToRaster(place.w, place.h, escaped.GetString(), size, TextFormat());
    page.DrawTextRaster(place.left, place.top, place.w, place.h);
}

// Must follow the same order of clipping, fitting and lowering as DrawTextIn, or the reported
// extent would differ from what is drawn. When clipping leaves nothing, only the shown text is
// filled in.
CTextExtent CText::GetTextExtent() const
{
    CTextPlace place = GetTextPlace();
    CTextExtent extent;
    extent.shown = place.shown;
    if (!ClipToContent(place))
        return extent;
    // Stored before KeepLineMiddle, which may lower the top of the place; the reported box is the
    // full clipped one.
    extent.boxLeft = place.left, extent.boxTop = place.top;
    extent.boxRight = place.left + place.w, extent.boxBottom = place.top + place.h;
    CCriticalSectionLock hold(GetTextRasterLock());
    extent.fontSize = FittedFontSize(place.shown, place.w, place.h);
    const CString escaped = EscapeMnemonics(place.shown);
    KeepLineMiddle(place.top, place.h, place.w, escaped.GetString(), fontSize, extent.fontSize, TextFormat());
    extent.pixelSize = TextPixelSize(extent.fontSize);
    const CTextInk ink = MeasureTextInk(place.w, place.h, escaped.GetString(), extent.fontSize, TextFormat());
    if (ink.right <= ink.left)
        return extent;
    extent.left = place.left + ink.left, extent.top = place.top + ink.top;
    extent.right = place.left + ink.right, extent.bottom = place.top + ink.bottom;
    return extent;
}

// Adding 4 before dividing by 5 rounds up: 21 gives 67 / 5 = 13. A size of 12 gives 8 and is
// lifted to 9, while a size of 8 stays 8 through the outer min.
int FitFloor(int fontSize)
{
    return std::min(fontSize, std::max(9, (fontSize * 3 + 4) / 5));
}

// Measures with the text raster, so the caller must hold its lock.
int CText::FittedFontSize(const CString& shown, int w, int h) const
{
    // The input widgets keep their size: their native controls and the split
    // of a range are placed for it.
    const bool shrinks = !multiLine && (type == kTypeText || type == kTypeButton || type == kTypeCheckBox);
    const int floor = FitFloor(fontSize);
    // Past this point floor is at most fontSize - 1, which the clamp below needs for a valid
    // range.
    if (!shrinks || fontSize <= floor)
        return fontSize;
    if (fontSize == m_fitFontSize && w == m_fitWidth && h == m_fitHeight && shown == m_fitText)
        return m_fitResult;
    // The text box leaves out its right column. A size fits when the ink,
    // laid out as it is drawn (aligned, trailing spaces included), stays
    // within the box's columns.
    const int room = w - 1;
    const CString escaped = EscapeMnemonics(shown);
    const int format = TextFormat();
    // Text without ink counts as fitting. The left edge is tested too, because centred or
    // right-aligned text that is too wide also sticks out on the left.
    auto fits = [&](int size) {
        const CTextInk ink = MeasureTextInk(w, h, escaped.GetString(), size, format);
        return ink.right <= ink.left || (ink.left >= 0 && ink.right <= room);
    };
    int size = fontSize;
    if (!fits(fontSize)) {
        // Ink width grows about in proportion to the size: start from that
        // guess, climb while the next size still fits, then step down.
        const int full = std::max(MeasureTextWidth(shown.GetString(), fontSize), 1);
        // With size 20, room 80 and a full width of 100 the guess is 16, held between the floor 12
        // and 19. The product is taken in 64 bits so that it cannot overflow, and full is at least
        // 1, so the division is valid.
        size = std::clamp(static_cast<int>(static_cast<int64_t>(fontSize) * std::max(room, 0) / full), floor,
                          fontSize - 1);
        // Stops below fontSize, which has already failed the test.
        while (size + 1 < fontSize && fits(size + 1))
            ++size;
        // May end at the floor with a text that still does not fit; it is then cut at the edge.
        while (size > floor && !fits(size))
            --size;
    }
    // The result is stored together with the inputs that the early return compares, so all five
    // fields must be updated together.
    m_fitText = shown;
    m_fitFontSize = fontSize;
    m_fitWidth = w;
    m_fitHeight = h;
    m_fitResult = size;
    return size;
}

// ---------------------------------------------------------------------------
// CButton

CButton::CButton(CExplorer& page) : CText(page)
{
    type = kTypeButton;
    borderStyle = kBorderRaised;
    borderWidth = 2;
    borderColor = CRgba{150, 150, 150, 255};
    background = true;
    backgroundColor = CRgba{230, 230, 230, 255};
    formatFlags = kTextCenter | kTextVCenter;
}

// Only the style changes, not the border width, so the content keeps its place while the button
// looks pressed. Click sets the raised style again.
void CButton::ButtonDown(int, int)
{
    if (!enabled)
        return;
    borderStyle = kBorderSunken;
    GetPage().RedrawObject(this);
}

void CButton::Click(int, int)
{
    if (!enabled)
        return;
    borderStyle = kBorderRaised;
    GetPage().RedrawObject(this);
    PostCommand();
}

int CButton::GetCursorId() const
{
    return enabled && !command.IsEmpty() ? kCursorHand : kCursorArrow;
}

namespace {

// The text colour of a disabled button or box: its background darkened.
void EnableText(bool flag, bool& enabled, CRgba& textColor, CRgba& saved, const CRgba& backgroundColor)
{
    // Without this return a second disabling would save the darkened colour as the original, and
    // enabling could no longer bring the real one back.
    if (flag == enabled)
        return;
    enabled = flag;
    // Enabling overwrites the red, green and blue of textColor with the saved ones, so a colour
    // set while the widget was disabled is lost. Alpha is left alone in both directions.
    if (flag) {
        textColor.red = saved.red, textColor.green = saved.green, textColor.blue = saved.blue;
        return;
    }
    // The saved copy must be taken before textColor is overwritten. A background channel of 230
    // gives a text channel of 161.
    saved = textColor;
    CRgba light, dark;
    GetBorderColors(backgroundColor, light, dark);
    textColor.red = dark.red, textColor.green = dark.green, textColor.blue = dark.blue;
}

} // namespace

void CButton::Enable(bool flag)
{
    EnableText(flag, enabled, textColor, savedTextColor, backgroundColor);
}

// ---------------------------------------------------------------------------
// CCheckBox and CRadio

CCheckBox::CCheckBox(CExplorer& page) : CText(page)
{
    type = kTypeCheckBox;
}

void CCheckBox::Enable(bool flag)
{
    EnableText(flag, enabled, textColor, savedTextColor, backgroundColor);
}

void CCheckBox::Click(int, int)
{
    if (!enabled)
        return;
    checked = !checked;
    GetPage().RedrawPage();
    // Posted even when empty: the page learns of every change.
    GetPage().PostText(command);
}

const CPaint& CCheckBox::GetBoxPicture() const
{
    // The namespace is spelled out because this member has the same name as the free function and
    // hides it.
    return CWidgetPictures::Get().checkBox[NExplorer::GetBoxPicture(enabled, checked)];
}

CText::CTextPlace CCheckBox::GetTextPlace() const
{
    // A small gap after the box, so that a letter reaching left of its
    // origin is not cut.
    constexpr int kGap = 2;
    // The box is a square as high as the widget. With x 10, width 100 and height 20 the text
    // starts at 32 and is 78 wide, so its right edge stays at 110. A widget too narrow for this
    // gets a negative width, and ClipToContent then drops the text while the box is still drawn.
    return CTextPlace{text, x + height + kGap, y, width - height - kGap, height};
}

void CCheckBox::Draw()
{
    CText::Draw();
    CExplorer& page = GetPage();
    // Drawing the text may have left its own colour set on the page, so the colour is set anew for
    // the box picture.
    page.SetColor(0, 0, 0, 255);
    page.StretchBlit(x, y, height, height, GetBoxPicture(), -1, -1, IsBoxColorKeyed());
}

int CCheckBox::GetCursorId() const
{
    return enabled && !command.IsEmpty() ? kCursorHand : kCursorArrow;
}

// The type stays kTypeCheckBox from the base constructor, so radio texts shrink to fit as check
// box texts do.
CRadio::CRadio(CExplorer& page) : CCheckBox(page) {}

void CRadio::Click(int, int)
{
    // A click on a radio that is already checked posts nothing, unlike a check box, which posts on
    // each click while enabled.
    if (!enabled || checked)
        return;
    checked = true;
    GetPage().RedrawObject(this);
    GetPage().PostText(command);
}

const CPaint& CRadio::GetBoxPicture() const
{
    return CWidgetPictures::Get().radio[NExplorer::GetBoxPicture(enabled, checked)];
}

// ---------------------------------------------------------------------------
// CImage

CImage::CImage(CExplorer& page) : CObject(page)
{
    type = kTypeImage;
    // A negative size makes DrawWidget stop before the content, so nothing is drawn until a real
    // size is set, by Fit with kFitPicture for instance.
    width = -2;
    height = -2;
    ShowPicture(CWidgetPictures::Get().loading);
}

// Copies the pixels into the widget's own picture, so a later load replaces that copy and the
// pictures shared by all widgets stay untouched. The alpha map is switched to match first, which
// keeps HasAlpha true to what is shown.
void CImage::ShowPicture(const CPaint& shown)
{
    picture.SetAlphaEnabled(shown.GetAlphaMap() != nullptr);
    picture.CopyRasterFrom(shown);
}

bool CImage::LoadFile(const CString& path)
{
    CMyFile file;
    if (!file.Open(path.GetString(), CMyFile::kOpenRead))
        return false;
    return picture.LoadImage(file, kMaxPicturePixels);
}

// Source and request data are stored first and cleared only after a successful load from the
// cache. On each early return they stay set for the page's image job.
void CImage::SetSource(const CString& newSource, const void* newRequestData)
{
    source = newSource;
    requestData = newRequestData;
    IImageFetch* fetch = GetPage().GetFetch();
    if (fetch == nullptr)
        return;
    const CString cached = fetch->GetCachedFile(source);
    if (cached.IsEmpty())
        return;
    if (!LoadFile(cached)) {
        // A cached file that cannot be loaded is dropped, so that it is not taken again for this
        // source.
        fetch->DropCachedFile(source);
        return;
    }
    // The rectangle and state are final before ImageLoaded is called, so the page sees the
    // finished widget.
    Fit();
    state = kLoaded;
    GetPage().RemoveImageJobs(this);
    source.Empty();
    requestData = nullptr;
    GetPage().ImageLoaded(*this);
}

void CImage::LoadDownloaded(CMyFile& data)
{
    // Loading starts from the first byte wherever the stream's position was left.
    data.SeekToBegin();
    if (picture.LoadImage(data, kMaxPicturePixels)) {
        state = kLoaded;
        Fit();
    } else {
        // Fit is not called for the error picture, so the widget keeps its placed rectangle and
        // Draw cuts the picture to it.
        state = kFailed;
        ShowPicture(CWidgetPictures::Get().loadError);
    }
    // Evaluated after the state is known: the background goes once the picture is loaded and stays
    // after a failure only if backgroundUntilLoaded is set.
    background = backgroundUntilLoaded && state != kLoaded;
    if (state == kLoaded)
        GetPage().ImageLoaded(*this);
}

void CImage::SetError()
{
    state = kFailed;
    ShowPicture(CWidgetPictures::Get().loadError);
}

// Overwrites the widget's own rectangle, so a second call fits into the already reduced one, not
// into the rectangle first placed.
void CImage::Fit()
{
    // Widened to 64 bits because the products of two sizes below can exceed 32 bits.
    const int64_t pw = picture.width, ph = picture.height, w = width, h = height;
    switch (fitMode) {
    case kFitPicture:
        width = picture.width;
        height = picture.height;
        return;
    case kFitBottom:
    case kFitTop:
    case kFitMiddle: {
        // An empty picture has no proportions and would lead to a division by zero.
        if (pw <= 0 || ph <= 0)
            return;
        int64_t fitWidth, fitHeight;
        // Compares the proportions by cross-multiplying, without fractions. A 200 x 100 picture in
        // a 100 x 100 widget gives 10000 < 20000, so the width limits it: 100 wide and 100 * 100 /
        // 200 = 50 high.
        if (ph * w < h * pw)
            fitWidth = w, fitHeight = ph * w / pw;
        else
            fitWidth = pw * h / ph, fitHeight = h;
        // The spare width is split evenly in all three modes. In the example the spare height of
        // 50 moves y by 50 for the bottom, 25 for the middle and 0 for the top.
        x += static_cast<int32_t>((w - fitWidth) / 2);
        if (fitMode == kFitBottom)
            y += static_cast<int32_t>(h - fitHeight);
        else if (fitMode == kFitMiddle)
            y += static_cast<int32_t>((h - fitHeight) / 2);
        width = static_cast<int32_t>(fitWidth);
        height = static_cast<int32_t>(fitHeight);
        return;
    }
    default:
        return;
    }
}

// A loaded opaque picture is stretched over the whole widget and so covers it without a
// background. The loading and error pictures do not count, as they are drawn at their own size and
// may leave a margin.
bool CImage::CoversItsRectangle() const
{
    if (CObject::CoversItsRectangle())
        return true;
    // A width or height of -1 draws at the picture's own size, outside the
    // widget's rectangle.
    return state == kLoaded && !HasAlpha() && borderStyle == kBorderNone && width > 0 && height > 0;
}

void CImage::Draw()
{
    CExplorer& page = GetPage();
    page.SetColor(0, 0, 0, 255);
    if (state == kLoaded) {
        const int w = width == -1 ? picture.width : width;
        const int h = height == -1 ? picture.height : height;
        page.StretchBlit(x, y, w, h, picture);
        return;
    }
    // The loading or error picture at its own size, cut to the widget.
    const int w = std::min(picture.width, width), h = std::min(picture.height, height);
    if (w <= 0 || h <= 0)
        return;
    int left = x, top = y;
    // Relies on the bottom, top and middle modes having consecutive values. A picture 32 wide in a
    // widget 100 wide moves right by 34; since w and h are already cut to the widget, the offsets
    // are never negative.
    if (fitMode >= kFitBottom && fitMode <= kFitMiddle) {
        left += (width - w) / 2;
        if (fitMode == kFitBottom)
            top += height - h;
        else if (fitMode == kFitMiddle)
            top += (height - h) / 2;
    }
    page.Blit(left, top, picture, w, h);
}

} // namespace NExplorer
