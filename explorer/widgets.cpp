#include "explorer/widgets.h"

#include <algorithm>
#include <mutex>

#include "explorer/explorer.h"
#include "foundation/maths/rectangle.h"
#include "foundation/raster/text_raster.h"
#include "foundation/stream/object_stream.h"
#include "platform/program_folder.h"

namespace NExplorer {

void GetBorderColors(const CRgba& border, CRgba& light, CRgba& dark)
{
    auto lighter = [](uint8_t channel) { return RoundToByte(std::min(255.0, channel * 1.8)); };
    auto darker = [](uint8_t channel) { return RoundToByte(channel * 0.7); };
    light = CRgba{lighter(border.red), lighter(border.green), lighter(border.blue), border.alpha};
    dark = CRgba{darker(border.red), darker(border.green), darker(border.blue), border.alpha};
}

namespace {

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
    std::call_once(loaded, [] {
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
        m_page.FillRect(CRectangle{x + inset, y + inset, x + inset + w - 1, y + inset + h - 1});
    }
    Draw();
}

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
    DrawTextIn(text, x, y, width, height);
}

void CText::DrawTextIn(const CString& shown, int left, int top, int w, int h)
{
    // The text stays inside the border.
    const int inset = ContentInset();
    const int right = std::min(left + w, x + width - inset), bottom = std::min(top + h, y + height - inset);
    left = std::max(left, x + inset);
    top = std::max(top, y + inset);
    w = right - left;
    h = bottom - top;
    if (w <= 0 || h <= 0)
        return;
    CExplorer& page = GetPage();
    const CRgba& colour = hovered ? hoverTextColor : textColor;
    page.SetColor(colour.red, colour.green, colour.blue, colour.alpha);
    const int format = formatFlags | (multiLine ? kTextWordBreak : kTextSingleLine);
    // The text raster reads "&" as a mnemonic mark: doubled, it shows as itself.
    CString escaped = shown;
    escaped.Replace(u"&", u"&&");
    CCriticalSectionLock hold(GetTextRasterLock());
    const int size = FittedFontSize(shown, w);
    DrawTextToRaster(w, h, escaped.GetString(), size, format);
    page.DrawTextRaster(left, top, w, h);
}

int FitFloor(int fontSize)
{
    return std::min(fontSize, std::max(9, (fontSize * 3 + 4) / 5));
}

int CText::FittedFontSize(const CString& shown, int w)
{
    // The input widgets keep their size: their native controls and the split
    // of a range are placed for it.
    const bool shrinks = !multiLine && (type == kTypeText || type == kTypeButton || type == kTypeCheckBox);
    const int floor = FitFloor(fontSize);
    if (!shrinks || fontSize <= floor)
        return fontSize;
    if (fontSize == m_fitFontSize && w == m_fitWidth && shown == m_fitText)
        return m_fitResult;
    // The text box leaves out its right column.
    const int room = w - 1;
    auto fits = [&](int size) { return MeasureTextWidth(shown.GetString(), size) <= room; };
    int size = fontSize;
    const int full = MeasureTextWidth(shown.GetString(), fontSize);
    if (full > room) {
        // Ink width grows about in proportion to the size: start from that
        // guess, climb while the next size still fits, then step down.
        size = std::clamp(static_cast<int>(static_cast<int64_t>(fontSize) * std::max(room, 0) / full), floor,
                          fontSize - 1);
        while (size + 1 < fontSize && fits(size + 1))
            ++size;
        while (size > floor && !fits(size))
            --size;
    }
    m_fitText = shown;
    m_fitFontSize = fontSize;
    m_fitWidth = w;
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
    if (flag == enabled)
        return;
    enabled = flag;
    if (flag) {
        textColor.red = saved.red, textColor.green = saved.green, textColor.blue = saved.blue;
        return;
    }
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
    return CWidgetPictures::Get().checkBox[NExplorer::GetBoxPicture(enabled, checked)];
}

void CCheckBox::Draw()
{
    DrawTextIn(text, x + height, y, width - height, height);
    CExplorer& page = GetPage();
    page.SetColor(0, 0, 0, 255);
    page.StretchBlit(x, y, height, height, GetBoxPicture(), -1, -1, IsBoxColorKeyed());
}

int CCheckBox::GetCursorId() const
{
    return enabled && !command.IsEmpty() ? kCursorHand : kCursorArrow;
}

CRadio::CRadio(CExplorer& page) : CCheckBox(page) {}

void CRadio::Click(int, int)
{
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
    width = -2;
    height = -2;
    ShowPicture(CWidgetPictures::Get().loading);
}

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
        fetch->DropCachedFile(source);
        return;
    }
    Fit();
    state = kLoaded;
    GetPage().RemoveImageJobs(this);
    source.Empty();
    requestData = nullptr;
}

void CImage::LoadDownloaded(CMyFile& data)
{
    data.SeekToBegin();
    if (picture.LoadImage(data, kMaxPicturePixels)) {
        state = kLoaded;
        Fit();
    } else {
        state = kFailed;
        ShowPicture(CWidgetPictures::Get().loadError);
    }
    background = backgroundUntilLoaded && state != kLoaded;
}

void CImage::SetError()
{
    state = kFailed;
    ShowPicture(CWidgetPictures::Get().loadError);
}

void CImage::Fit()
{
    const int64_t pw = picture.width, ph = picture.height, w = width, h = height;
    switch (fitMode) {
    case kFitPicture:
        width = picture.width;
        height = picture.height;
        return;
    case kFitBottom:
    case kFitTop:
    case kFitMiddle: {
        if (pw <= 0 || ph <= 0)
            return;
        int64_t fitWidth, fitHeight;
        if (ph * w < h * pw)
            fitWidth = w, fitHeight = ph * w / pw;
        else
            fitWidth = pw * h / ph, fitHeight = h;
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
