// The widgets of a widget page (explorer.h): positioned rectangles that draw
// themselves into their page's surface, react to the page's events and post
// command texts into the page's ring. CObject is the common base (border and
// background); CText, CButton, CCheckBox, CRadio and CImage are the display
// and choice widgets. The input widgets are in input_widgets.h.
//
// Every widget belongs to one page, which creates it, keeps it in its list and
// destroys it. Widgets are used on the page's thread only.
#pragma once

#include <cstdint>

#include "explorer/explorer_host.h"
#include "foundation/raster/colour.h"
#include "foundation/raster/paint_surface.h"
#include "platform/wide_string.h"

class CMyFile;

namespace NExplorer {

class CExplorer;

// Type codes of the kinds of widget.
enum EWidgetType : int32_t {
    kTypeObject = 0,
    kTypeText = 2,
    kTypeEdit = 3,
    kTypeDropList = 4,
    kTypeImage = 5,
    kTypeButton = 6,
    kTypeCheckBox = 7, // check boxes and radio buttons
    kTypePrice = 9,
    kTypeDate = 10,
};

enum EBorderStyle : int32_t { kBorderNone = 0, kBorderFlat = 1, kBorderSunken = 2, kBorderRaised = 3 };

// The light and dark colours of a border: light is each channel x 1.8 (at
// most 255), dark each channel x 0.7, both rounded; alpha is kept.
void GetBorderColors(const CRgba& border, CRgba& light, CRgba& dark);

// The small pictures the widgets draw, loaded once from small_control/ of the
// program folder. A picture whose file is missing stays empty (draws
// nothing).
struct CWidgetPictures {
    CPaint checkBox[4]; // indexed by EBoxPicture
    CPaint radio[4];
    CPaint dropListButton;
    CPaint loading;
    CPaint loadError;

    static const CWidgetPictures& Get();
};

// The four pictures of a check box or radio button.
enum EBoxPicture : int {
    kBoxChecked = 0,
    kBoxUnchecked = 1,
    kBoxCheckedDisabled = 2,
    kBoxUncheckedDisabled = 3
};
int GetBoxPicture(bool enabled, bool checked);

class CObject {
public:
    explicit CObject(CExplorer& page);
    virtual ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Handlers, called on the page's thread.
    virtual void Click(int x, int y);
    virtual void LoseFocus() {}
    virtual void GainFocus() {}
    virtual void Enter(int, int) {}
    virtual void Leave(int, int) {}
    virtual void ButtonDown(int, int) {}
    virtual void ListSelect(int, const CString&) {}
    virtual void DateSelect(int64_t) {}
    // Draws the content (inside the border, over the background).
    virtual void Draw() {}
    virtual void Character(char16_t) {}
    virtual int GetCursorId() const;

    // Border, background, content; nothing when invisible.
    void DrawWidget();
    void DrawFrame();
    // When the flag changes: stores it and redraws the widget.
    void SetVisible(bool flag);
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
    // Whether drawing the widget paints every pixel of its rectangle, so that
    // it may be redrawn alone over what it showed before.
    virtual bool CoversItsRectangle() const;
    // Posts the command into the page's ring when it is not empty.
    void PostCommand() const;

    CExplorer& GetPage() const { return m_page; }

    CString name;
    bool hovered = false;
    int32_t type = kTypeObject;
    bool visible = true;
    int32_t x = 0, y = 0, width = 100, height = 20;
    int32_t borderStyle = kBorderNone;
    int32_t borderWidth = 1;
    CRgba borderColor{128, 128, 128, 255};
    bool background = false;
    CRgba backgroundColor{128, 128, 128, 255};
    CString command;

protected:
    // The content rectangle's size: the widget's, less the border on each side.
    int ContentInset() const { return borderStyle != kBorderNone ? borderWidth : 0; }

private:
    CExplorer& m_page;
};

// Where a widget's text goes and what it takes there, in page coordinates
// (left and top inclusive, right and bottom exclusive): the box it is drawn
// in (inside the border), the rectangle of its ink when laid out there and
// drawn uncut (beyond the box where the text does not fit; empty for a text
// without ink), and the font height and character size in pixels it is
// drawn at.
struct CTextExtent {
    CString shown;
    int boxLeft = 0, boxTop = 0, boxRight = 0, boxBottom = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    int fontSize = 0;
    int pixelSize = 0;
};

// A text. Format flags: kTextCenter, kTextRight, kTextVCenter, kTextBottom
// (text_raster.h); 0 is left and top.
class CText : public CObject {
public:
    explicit CText(CExplorer& page);
    void Draw() override;
    // The extent of the text as Draw draws it; an empty box and ink when
    // nothing of it shows.
    CTextExtent GetTextExtent() const;

    CString text{u"text"};
    CRgba textColor{0, 0, 0, 255};
    CRgba hoverTextColor{0, 0, 0, 255};
    int32_t fontSize = 20;
    int32_t formatFlags = 0;
    bool multiLine = false;

protected:
    // What the widget draws as its text and the rectangle (left, top, w, h)
    // it draws it in: the text in the whole widget unless a kind says
    // otherwise.
    struct CTextPlace {
        CString shown;
        int left, top, w, h;
    };
    virtual CTextPlace GetTextPlace() const;

private:
    // Draws `shown` in the rectangle (left, top, w, h) in the text colour. A
    // single-line text of a text, button, check box or radio whose ink, laid
    // out in the rectangle, leaves it at the sides is drawn at the largest
    // smaller font size whose ink stays inside, down to FitFloor(fontSize);
    // below that it is cut at the edge.
    void DrawTextIn(const CTextPlace& place);
    // The rectangle cut to the inside of the border; false when nothing of
    // it is left.
    bool ClipToContent(CTextPlace& place) const;
    int TextFormat() const;
    // The font size `shown` is drawn at in a box of w x h; remembers the last
    // answer, since a page redraws its widgets far more often than their
    // texts change.
    int FittedFontSize(const CString& shown, int w, int h) const;

    mutable CString m_fitText;
    mutable int m_fitFontSize = 0, m_fitWidth = -1, m_fitHeight = -1, m_fitResult = 0;
};

// The smallest font size a single-line text of that size shrinks to: 60 % of
// it rounded up, but not below 9 (nor above the size itself).
int FitFloor(int fontSize);

class CButton : public CText {
public:
    explicit CButton(CExplorer& page);
    void ButtonDown(int x, int y) override;
    void Click(int x, int y) override;
    int GetCursorId() const override;
    // Enabling restores the text colour; disabling saves it and shows the text
    // in the background colour darkened. No redraw.
    void Enable(bool flag);

    CRgba savedTextColor{0, 0, 0, 255};
    bool enabled = true;
};

class CCheckBox : public CText {
public:
    explicit CCheckBox(CExplorer& page);
    void Click(int x, int y) override;
    void Draw() override;
    // The text beside the box.
    CTextPlace GetTextPlace() const override;
    int GetCursorId() const override;
    // As CButton::Enable.
    void Enable(bool flag);

    CRgba savedTextColor{0, 0, 0, 255};
    bool checked = false;
    bool enabled = true;

protected:
    // The box picture and whether white is see-through when it is drawn.
    virtual const CPaint& GetBoxPicture() const;
    virtual bool IsBoxColorKeyed() const { return true; }
};

// A radio button: checks itself on a click and never unchecks itself; the
// page unchecks the others of its group when it handles the command.
class CRadio : public CCheckBox {
public:
    explicit CRadio(CExplorer& page);
    void Click(int x, int y) override;

protected:
    const CPaint& GetBoxPicture() const override;
    bool IsBoxColorKeyed() const override { return false; }
};

// A picture: from a file or the server. States: new, downloading, loaded,
// failed. Fit modes: 0 as placed, 1 to 3 the largest rectangle of the
// picture's proportions inside the widget at its bottom, top or middle, 4 the
// picture's own size. A width or height of -1 draws at the picture's own.
class CImage : public CObject {
public:
    enum EState : int32_t { kNew = 0, kDownloading = 1, kLoaded = 2, kFailed = 3 };
    enum EFit : int32_t { kFitNone = 0, kFitBottom = 1, kFitTop = 2, kFitMiddle = 3, kFitPicture = 4 };
    // Pictures from the server larger than this are refused from their header.
    static constexpr int64_t kMaxPicturePixels = int64_t{4096} * 4096;

    explicit CImage(CExplorer& page);
    void Draw() override;
    bool CoversItsRectangle() const override;

    // Takes the picture from the download cache when it holds the source;
    // otherwise keeps the source for the page's image job.
    void SetSource(const CString& newSource, const void* newRequestData);
    // The downloaded bytes: loaded, or failed with the error picture.
    void LoadDownloaded(CMyFile& data);
    void SetError();
    void Fit();
    bool HasAlpha() const { return picture.GetAlphaMap() != nullptr; }

    CPaint picture;
    int32_t state = kNew;
    bool backgroundUntilLoaded = false;
    int32_t fitMode = kFitNone;
    CString source;
    const void* requestData = nullptr;
    CString tag{u"image"};

private:
    void ShowPicture(const CPaint& shown);
    bool LoadFile(const CString& path);
};

} // namespace NExplorer
