// The tool-panel tests' fixture: a document that is not started (counting
// workers stand in for its threads), builds of its panel for a given right
// and stop answer, and panel texts made comparable with golden files - every
// "data:" picture hashed, every object id replaced by a name given by the
// test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "blocks/testing/panel_checks.h"
#include "document/model/tests/document_doubles.h"
#include "panels/panel_build.h"
#include "document/model/tests/document_setup.h"

class PanelTest : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        MakeDocumentWithFakeWorkers();
        CDocumentSetup(doc()).SetPanelTab(PanelTabSelection);
    }

    CLumivor& doc() { return *document; }

    // Empties the document's panel texts and clears the disable flag.
    void Reset()
    {
        doc().PanelText().Clear();
        doc().PanelText().SetDisabled(false);
    }
    // A build of the document's panel texts, emptied, for the right.
    CPanelBuild Build(int32_t access = AccessEdit)
    {
        Reset();
        return CPanelBuild{doc(), doc().PanelText(), access, [this] { return stop; }};
    }

    // A block of the type with the name, known to the golden texts by it.
    CBlock* AddBlock(int32_t type, const char16_t* name, int32_t colorMode = ColorModeGradient)
    {
        CBlock* block = doc().AddNew(type);
        block->name = name;
        block->colorMode = colorMode;
        Name(block, name);
        return block;
    }
    // A curve of the block through the points, named.
    CCurve* AddNamedCurve(CBlock& block, const char16_t* name,
                          const std::vector<std::pair<double, double>>& points, bool open = false)
    {
        CCurve* curve = AddCurve(block, points, open);
        curve->name = name;
        Name(curve, name);
        return curve;
    }
    // A closed curve of three points: usable, so its icon is a render.
    CCurve* AddTriangle(CBlock& block, const char16_t* name)
    {
        return AddNamedCurve(block, name, {{0.1, 0.1}, {0.3, 0.1}, {0.2, 0.3}});
    }
    void Name(const CStreamObject* object, const char16_t* name)
    {
        m_names.emplace_back(IdText(object), name);
    }
    void NamePoints(const CCurve& curve, const char16_t* prefix)
    {
        int i = 0;
        for (CCurvePoint* point = curve.points.head; point != nullptr; point = point->next)
            Name(point, FormatText(u"%s%d", prefix, i++));
    }

    // The text with pictures hashed and ids named.
    std::string Comparable(const CString& text)
    {
        return ToUtf8Std(NameIdFields(HashDataUris(text), m_names).View());
    }
    std::string Html() { return Comparable(doc().PanelText().GetHtml()); }
    std::string Script() { return Comparable(doc().PanelText().GetScript()); }
    // The HTML, a line "----" and the script of the current texts.
    std::string Texts() { return Html() + "\n----\n" + Script(); }

    void CheckGolden(const std::string& text, const char* file)
    {
        CheckGoldenText(text, std::string(LUMIVOR_TEST_DATA) + "/" + file);
    }

    bool stop = false;

private:
    std::vector<std::pair<CString, CString>> m_names;
};
