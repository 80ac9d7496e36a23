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
