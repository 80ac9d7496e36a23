// The fixture of the canvas tests: a document on an offscreen canvas with
// idle workers, a command sink that records what the canvas dispatches, and
// makers of small blocks.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "blocks/classic/classic_blocks.h"
#include "document/edit/canvas_interaction.h"
#include "document/model/tests/document_doubles.h"
#include "platform/program_folder.h"

// Loads the classic prototypes once per process from a private copy of the
// ClassicBlock folder: a stream opens its file exclusively, so the program's
// own files may be busy with another test program running alongside.
inline bool LoadClassicPrototypes()
{
    class CQuietProgress : public CClassicLoadProgress {
    public:
        void SetProgressText(const CString&) override {}
        void StepProgress() override {}
        void ShowLoadFailure(const CString& message) override
        {
            ADD_FAILURE() << CStringA(message).GetString();
        }
    };
    static const bool loaded = [] {
        namespace fs = std::filesystem;
        const fs::path root =
            fs::temp_directory_path() / ("lumivor_edit_classic_" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root);
        fs::copy(ClassicFolder(ProgramFolder()), root / "ClassicBlock");
        CQuietProgress progress;
        const bool ok = LoadClassicBlocksFrom(root / "ClassicBlock", progress);
        fs::remove_all(root);
        return ok;
    }();
    return loaded;
}

// Marks the curve for point insertion as drawing the canvas does: a marker
// holding the samples of the curve's buffer outline.
inline void MarkForInsertion(CLumivor& doc, CCurve& curve, CBlock& block)
{
    CInsertMarker* marker = doc.AddInsertMarker();
    marker->curve = &curve;
    marker->block = &block;
    const CCurveOutline* outline = curve.outlines[CCurve::kOutlineBuffer];
    for (int i = 0; outline != nullptr && i < outline->samples.GetCount(); ++i)
        marker->samples.Add(outline->samples[i]);
}

class CRecordingSink : public CCanvasCommandSink {
public:
    void DispatchCommand(const CString& command) override
    {
        commands.push_back(command);
        if (onCommand)
            onCommand(command);
    }
    bool IsChannelReady() const override { return ready; }
    bool IsDialogShown() const override { return dialog; }
    bool IsColorWindowShown() const override { return colorWindow; }
    void ShowNoEditNotice() override { ++notices; }
    void PostSaveMessage() override { ++saveMessages; }

    std::vector<CString> commands;
    std::function<void(const CString&)> onCommand;
    bool ready = true;
    bool dialog = false;
    bool colorWindow = false;
    int notices = 0;
    int saveMessages = 0;
};

class EditTest : public DocumentTest {
protected:
    CLumivor& MakeCanvas()
    {
        CLumivor& doc = MakeDocumentWithFakeWorkers();
        doc.Interaction().SetCommandSink(&sink);
        // An offscreen canvas of the default window size, with hit records.
        doc.SetSize(doc.width, doc.height);
        doc.SetObjectInfoEnabled(true);
        return doc;
    }

    // A solid block with one closed curve through the points (picture
    // units), in the tree, deselected.
    CBlock* AddBlock(const std::vector<std::pair<double, double>>& points)
    {
        CBlock* block = document->AddNew(BlockTypeSolid);
        CCurve* curve = block->AddNew();
        curve->name = u"solid";
        for (const auto& [x, y] : points) {
            CCurvePoint* p = curve->AddPoint();
            p->x = x;
            p->y = y;
        }
        document->Tree().FindOrAddBlockItem(block);
        block->SetSelected(false);
        return block;
    }
    CBlock* AddSquare(double left, double top, double side)
    {
        return AddBlock({{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}});
    }
    static std::vector<std::pair<double, double>> PointsOf(const CBlock& block)
    {
        std::vector<std::pair<double, double>> out;
        for (const CCurvePoint* p = block.head->points.head; p != nullptr; p = p->next)
            out.emplace_back(p->x, p->y);
        return out;
    }
    // Window pixel of a picture position at the present view.
    int PixelX(double x) const
    {
        return static_cast<int>(std::lround(x * document->zoom * 800)) - document->scrollX;
    }
    int PixelY(double y) const
    {
        return static_cast<int>(std::lround(y * document->zoom * 800)) - document->scrollY;
    }
    // Registers the block's handlers on a window pixel, as a drawn block does.
    void RecordBlockAt(CBlock* block, int x, int y)
    {
        CObjectInfo& record = document->currentObjectInfo;
        record.Reset();
        const intptr_t argument = reinterpret_cast<intptr_t>(block);
        record.Set(0, document.get(), kBlockHoverHandler, argument);
        record.Set(1, document.get(), kBlockClickHandler, argument);
        record.Set(4, document.get(), kBlockCursorHandler, argument);
        document->recordingSuspended = false;
        document->SetObjectInfoAt(x, y);
        document->ResetCurrentObjectInfo();
    }
    void RecordCanvasAt(int x, int y)
    {
        CObjectInfo& record = document->currentObjectInfo;
        record.Reset();
        record.Set(1, document.get(), kCanvasClickHandler, 0);
        record.Set(4, document.get(), kCanvasCursorHandler, 0);
        document->recordingSuspended = false;
        document->SetObjectInfoAt(x, y);
        document->ResetCurrentObjectInfo();
    }

    CRecordingSink sink;
};
