// Small builders the shop's page bodies share: a widget of a kind, named,
// placed and appended to a widget list of the page, with the few properties
// every body sets. What a body shows is its own file's.
//
// Threads: the page's thread, while it builds.
#pragma once

#include "explorer/explorer.h"
#include "foundation/raster/text_raster.h"
#include "shop/account/currency.h"
#include "shop/pages/shop_page.h"

namespace body_widgets {

inline constexpr int kLeft = 0;
inline constexpr int kCenter = kTextCenter;
inline constexpr int kRight = kTextRight;
inline constexpr int kBottom = kTextBottom;
inline constexpr int kVCenter = kTextVCenter;

template <class T>
T* Place(CShop::CWidgetList& list, T* widget, const CString& name, int x, int y, int width, int height)
{
    widget->name = name;
    widget->x = x;
    widget->y = y;
    widget->width = width;
    widget->height = height;
    list.push_back(widget);
    return widget;
}

// A text of a font size and format flags.
inline NExplorer::CText* PutText(CShop& page, CShop::CWidgetList& list, const CString& name, int x, int y,
                                 int width, int height, int font, int flags, const CString& text)
{
    NExplorer::CText* widget = Place(list, page.AddText(), name, x, y, width, height);
    widget->fontSize = font;
    widget->formatFlags = flags;
    widget->text = text;
    return widget;
}

inline NExplorer::CButton* PutButton(CShop& page, CShop::CWidgetList& list, const CString& name, int x, int y,
                                     int width, int height, int font, const CString& caption,
                                     const CString& command)
{
    NExplorer::CButton* widget = Place(list, page.AddButton(), name, x, y, width, height);
    widget->fontSize = font;
    widget->formatFlags = kCenter | kVCenter;
    widget->text = caption;
    widget->command = command;
    return widget;
}

// A picture of the server at an address, fitted by the mode; its download
// job, queued unless the cache holds it, connects to the server's address.
inline NExplorer::CImage* PutServerImage(CShop& page, CShop::CWidgetList& list, const CString& name, int x,
                                         int y, int width, int height, int fit, const CString& address)
{
    NExplorer::CImage* widget = Place(list, page.NewImage(), name, x, y, width, height);
    widget->fitMode = fit;
    widget->SetSource(address, page.ServerImageRequest());
    return widget;
}

// The flat grey frame of a product card, its command the card's.
inline NExplorer::CObject* PutCardBackground(CShop& page, CShop::CWidgetList& list, const CString& name,
                                             int x, int y, int width, int height, const CString& command)
{
    NExplorer::CObject* widget = Place(list, page.AddObject(), name, x, y, width, height);
    widget->borderStyle = NExplorer::kBorderFlat;
    widget->borderWidth = 1;
    widget->borderColor = CRgba{230, 230, 230, 255};
    widget->background = true;
    widget->backgroundColor = CRgba{250, 250, 250, 255};
    widget->command = command;
    return widget;
}

// The address of a product's picture on the server: "preview_with_background",
// "preview_without_background" or "big_preview".
inline CString ProductPicturePath(const CString& productId, const char16_t* source)
{
    return CString(u"kernel_data/download.asp?product=") + productId + u"&source=" + source;
}

// The product card grid of the list bodies: four cards a row, 200 apart,
// the first 10 from the page's left.
inline constexpr int kCardColumns = 4;
inline constexpr int kCardPitch = 200;
inline constexpr int kCardLeft = 10;
// The left of card n and the top of its row, rows of a height from top.
inline int CardX(int n)
{
    return (n % kCardColumns) * kCardPitch + kCardLeft;
}
inline int CardY(int n, int top, int rowHeight)
{
    return (n / kCardColumns) * rowHeight + top;
}
// The height that many cards take.
inline int CardGridHeight(int cards, int rowHeight)
{
    return (cards + kCardColumns - 1) / kCardColumns * rowHeight;
}

// A product card's frame (named "background_<id>", one pixel around the
// card, height - 2 high) with the card's command, the command that opens the
// product's details.
inline NExplorer::CObject* PutCardFrame(CShop& page, CShop::CWidgetList& list, const CString& productId,
                                        int x, int y, int height)
{
    return PutCardBackground(page, list, u"background_" + productId, x - 1, y - 1, 182, height - 2,
                             u"get_product_detail_information;" + productId);
}

// A product card's picture ("image_<id>", 180 square at the card's top),
// opening the details.
inline NExplorer::CImage* PutCardPicture(CShop& page, CShop::CWidgetList& list, const CString& productId,
                                         int x, int y, const CString& serverBase)
{
    NExplorer::CImage* image =
        PutServerImage(page, list, u"image_" + productId, x, y, 180, 180, NExplorer::CImage::kFitBottom,
                       serverBase + ProductPicturePath(productId, u"preview_with_background"));
    image->command = u"get_product_detail_information;" + productId;
    return image;
}

// A drop list of the page as the currency fills it.
class CCurrencyItems : public CCurrencyDropList {
public:
    explicit CCurrencyItems(NExplorer::CDropList& list) : m_list(list) {}
    void ClearItems() override
    {
        m_list.items.clear();
        m_list.values.clear();
    }
    void AddItem(const CString& text) override { m_list.items.push_back(text); }
    void SetSelection(int32_t index) override { m_list.SetSelection(index); }

private:
    NExplorer::CDropList& m_list;
};

} // namespace body_widgets
