// Shared pieces of the tab and property panel tests: a document that is not
// started (its workers idle, its settings in a folder of the test's own), a
// panel build on its panel texts with a chosen right, and the comparison of
// the finished texts with golden files under panels/tests/data/, every object
// id in them replaced by a name so that a golden text reads the same whatever
// ids the objects got. LUMIVOR_WRITE_GOLDEN rewrites the golden files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "blocks/panel/panel_text.h"
#include "blocks/testing/panel_checks.h"
#include "document/lumivor.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/text/dictionary.h"
#include "foundation/text/text_utilities.h"
#include "panels/panel_build.h"
#include "platform/format.h"

// A one-pixel 24-bit BMP file.
inline std::vector<uint8_t> OnePixelBmp()
{
    std::vector<uint8_t> bytes = {'B', 'M'};
    auto put32 = [&bytes](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto put16 = [&bytes](uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    };
    put32(58); // file size
    put32(0);
    put32(54); // pixel offset
    put32(40); // info header size
    put32(1);  // width
    put32(1);  // height
    put16(1);  // planes
    put16(24); // bits per pixel
    put32(0);  // no compression
    put32(4);  // pixel bytes
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    for (uint8_t b : {10, 20, 30, 0})
        bytes.push_back(b);
    return bytes;
}

class PanelTabTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocument();
    }
    void TearDown() override
    {
        GetDictionary().SelectLanguage(CDictionary::kEnglish);
        DocumentTest::TearDown();
    }

    CLumivor& Doc() { return *document; }

    // A build on the document's own panel texts (the block types write
    // there), emptied first.
    CPanelBuild Build(int32_t access = AccessEdit)
    {
        document->PanelText().Clear();
        document->PanelText().SetDisabled(false);
        return CPanelBuild{*document, document->PanelText(), access, {}};
    }

    const CString& Html() const { return document->PanelText().GetHtml(); }
    const CString& Script() const { return document->PanelText().GetScript(); }

    // A block of the type with no selection flags set (new blocks start
    // selected).
    CBlock* AddBlock(int32_t typeCode, const char16_t* name)
    {
        CBlock* block = document->AddNew(typeCode);
        block->name = name;
        block->SetSelected(false);
        Name(block, name);
        return block;
    }

    // A curve of the block through the points, named for the golden texts as
    // "<name>" and its points "<name>p1", "<name>p2" ...
    CCurve* AddNamedCurve(CBlock& block, const char16_t* name,
                          const std::vector<std::pair<double, double>>& points, bool open = false)
    {
        CCurve* curve = AddCurve(block, points, open);
        curve->name = name;
        Name(curve, name);
        int n = 1;
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next, ++n)
            Name(p, FormatText(u"%sp%d", name, n));
        return curve;
    }

    void Name(const CStreamObject* object, const CString& name) { m_names.emplace_back(object, name); }

    // The panel texts as the golden files hold them: HTML and script with
    // every id field named and every data: picture hashed.
    std::string GoldenText() const
    {
        CString text = u"HTML\n" + Html() + u"\nSCRIPT\n" + Script() + u"\n";
        for (const auto& [object, name] : m_names) {
            const CString field = FormatText(u"%p", StreamIdField(object));
            text.Replace((u"0x" + field).GetString(), (u"0x<" + name + u">").GetString());
            text.Replace(field.GetString(), (u"<" + name + u">").GetString());
        }
        return std::string(ToUtf8(HashDataUris(text)).GetString());
    }

    // Compares the panel texts with panels/tests/data/<file>.
    void CheckGolden(const std::string& file) const
    {
        CheckGoldenText(GoldenText(), std::string(LUMIVOR_TEST_DATA) + "/" + file);
    }

    // The script line that holds the piece (without its line end), or the
    // empty text.
    CString ScriptLineWith(const char16_t* piece) const
    {
        const CString& script = Script();
        const int at = script.Find(piece);
        if (at < 0)
            return CString();
        int start = at;
        while (start > 0 && script[start - 1] != u'\n')
            --start;
        int end = script.Find(u"\r\n", at);
        if (end < 0)
            end = script.GetLength();
        return script.Mid(start, end - start);
    }

    // The thirteen fields of the first icon span with this (English) label,
    // as written (escaped); empty when there is none.
    std::vector<CString> IconFields(const char16_t* label) const
    {
        CString escaped(label);
        EscapeText(escaped);
        const CString& html = Html();
        constexpr char16_t kStart[] = u"This is an icon span;";
        for (int at = html.Find(kStart); at >= 0; at = html.Find(kStart, at + 1)) {
            const int end = html.Find(u"</span>", at);
            const int first = at + static_cast<int>(std::size(kStart)) - 1;
            const std::vector<CString> fields = Split(html.Mid(first, end - first));
            if (fields.size() == 13 && fields[1] == escaped)
                return fields;
        }
        return {};
    }
    // Whether the icon with this label is disabled, highlighted, and its
    // command (unescaped).
    bool IconDisabled(const char16_t* label) const { return Field(label, 8) == u"1"; }
    bool IconHighlighted(const char16_t* label) const { return Field(label, 7) == u"1"; }
    CString IconCommand(const char16_t* label) const
    {
        CString command = Field(label, 2);
        UnescapeText(command);
        return command;
    }

    // The number of times the piece occurs in the text.
    static int Count(const CString& text, const char16_t* piece)
    {
        int count = 0;
        for (int at = text.Find(piece); at >= 0; at = text.Find(piece, at + 1))
            ++count;
        return count;
    }

private:
    static std::vector<CString> Split(const CString& text)
    {
        std::vector<CString> fields(1);
        for (int i = 0; i < text.GetLength(); ++i) {
            if (text[i] == u';')
                fields.emplace_back();
            else
                fields.back() += text[i];
        }
        return fields;
    }

    CString Field(const char16_t* label, size_t index) const
    {
        const std::vector<CString> fields = IconFields(label);
        EXPECT_EQ(fields.size(), 13u) << "no icon labelled " << ToUtf8(CString(label)).GetString();
        return fields.size() == 13 ? fields[index] : CString(u"<none>");
    }

    std::vector<std::pair<const CStreamObject*, CString>> m_names;
};
