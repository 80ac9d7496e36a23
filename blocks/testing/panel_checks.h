// Shared pieces of the block panel and setter tests: panel texts made
// comparable with golden texts (every "data:" picture replaced by a short
// hash of its payload, object and setter ids named) and checked against
// golden files, a setter host over the test document that records the
// history entries and the refused commands, and a document whose panels are
// not built.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "blocks/panel/setter_table.h"
#include "blocks/testing/test_document.h"
#include "platform/format.h"

namespace panel_checks_detail {

inline bool StartsWithAt(const CString& text, int at, const char16_t* prefix)
{
    for (int i = 0; prefix[i] != 0; ++i) {
        if (at + i >= text.GetLength() || text[at + i] != prefix[i])
            return false;
    }
    return true;
}

inline int PrefixLength(const char16_t* prefix)
{
    int length = 0;
    while (prefix[length] != 0)
        ++length;
    return length;
}

inline bool IsBase64Unit(char16_t ch)
{
    return (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9') ||
           ch == u'+' || ch == u'/' || ch == u'=';
}

} // namespace panel_checks_detail

// The text with every data: URI - "data:<type>;base64,<payload>", also in
// its escaped form "data%3a...%2c<payload>" of icon spans - replaced by
// "data:#" and 16 hexadecimal digits of a hash of its payload (the same for
// both forms), so golden panel texts stay short and still pin the pictures.
inline CString HashDataUris(const CString& text)
{
    using namespace panel_checks_detail;
    CString out;
    int i = 0;
    const int n = text.GetLength();
    while (i < n) {
        int headerEnd = -1;
        for (const char16_t* start : {u"data:", u"data%3a"}) {
            if (!StartsWithAt(text, i, start))
                continue;
            // The header (media type and encoding) ends at the first comma.
            for (int j = i + PrefixLength(start); j < n && j < i + 80; ++j) {
                if (text[j] == u',' || StartsWithAt(text, j, u"%2c")) {
                    headerEnd = j + (text[j] == u',' ? 1 : 3);
                    break;
                }
            }
        }
        if (headerEnd < 0) {
            out += text[i++];
            continue;
        }
        uint64_t hash = 0xcbf29ce484222325ull;
        int j = headerEnd;
        while (j < n) {
            char16_t unit = text[j];
            int length = 1;
            if (StartsWithAt(text, j, u"%3d")) {
                unit = u'=';
                length = 3;
            } else if (!IsBase64Unit(unit)) {
                break;
            }
            hash = (hash ^ unit) * 0x100000001b3ull;
            j += length;
        }
        out += FormatText(u"data:#%016I64X", hash);
        i = j;
    }
    return out;
}

// The dispatcher's view of a CTestDocument: a block is live while it is in
// the document's block list; history entries and refusals are kept.
class CTestSetterHost : public CSetterHost {
public:
    explicit CTestSetterHost(CTestDocument& document) : m_document(document) {}

    CBlockDocument* GetBlockDocument() override { return &m_document; }

    CBlock* FindLiveBlock(uint32_t streamId) override
    {
        CBlockList::CNodeHeader* cursor = m_document.blocks.head;
        while (CBlock* block = m_document.blocks.GetNext(cursor)) {
            if (block->GetStreamId() == streamId)
                return block;
        }
        return nullptr;
    }

    void RecordHistory(const CString& text) override { history.push_back(text); }

    void LogRefused(const CString& command, const char16_t* reason) override
    {
        refused.emplace_back(command, CString(reason));
    }

    std::vector<CString> history;
    std::vector<std::pair<CString, CString>> refused; // command, reason

private:
    CTestDocument& m_document;
};

// Runs a block's member setter as the dispatcher does, through a host's
// RunSetter: the setter marks what changed, then the document gets the one
// render of that mark. set takes the SSetterChange&.
template <class Set>
void RunMemberSetter(CTestDocument& document, CBlock& block, Set&& set)
{
    CTestSetterHost host(document);
    host.RunSetter(block, set);
}

// The typed command that a panel control of the setter with the label
// sends once the page appended its value, as the dispatcher hands it on:
// the block's and the setter's ids, the value (intValue for the bool and int
// kinds), final or a drag value, recorded in the history under the label.
inline SSetterCommand PanelSetterCommand(const CBlock& block, const char16_t* label, double value,
                                         bool final = true)
{
    const SSetter* setter = FindSetter(block.typeCode, label);
    SSetterCommand command;
    command.kind = setter != nullptr ? setter->kind : ESetterKind::kNone;
    command.blockId = block.GetStreamId();
    command.setterId = SetterId(setter);
    command.intValue = static_cast<int32_t>(value);
    command.value = value;
    command.final = final;
    command.history = label;
    command.text = label;
    return command;
}

// A stream object's id as the "0x%p" field of command texts and element ids.
inline CString IdText(const CStreamObject& object)
{
    return FormatText(u"0x%p", StreamIdField(&object));
}

// The "0x%p" field of a panel setter of a block type, found by label (the
// field of id 0 for an unknown label).
inline CString SetterIdText(int32_t blockType, const char16_t* label)
{
    const uint64_t id = SetterId(FindSetter(blockType, label));
    return FormatText(u"0x%p", reinterpret_cast<const void*>(static_cast<uintptr_t>(id)));
}

// The text with every occurrence of each id field replaced by "0x<name>", in
// the order given, so golden panel texts read the same whatever ids the
// objects got.
inline CString NameIdFields(CString text, const std::vector<std::pair<CString, CString>>& names)
{
    for (const auto& [field, name] : names)
        text.Replace(field.GetString(), (u"0x<" + name + u">").GetString());
    return text;
}

// Compares the text with the golden file at path; with LUMIVOR_WRITE_GOLDEN
// set, writes the file first.
inline void CheckGoldenText(const std::string& text, const std::string& path)
{
    if (std::getenv("LUMIVOR_WRITE_GOLDEN") != nullptr)
        std::ofstream(path, std::ios::binary) << text;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in.good()) << path;
    std::stringstream expected;
    expected << in.rdbuf();
    EXPECT_EQ(text, expected.str()) << path;
}

// A document whose panels are not built (it has no panel texts).
class CNoPanelDocument : public CTestDocument {
public:
    CPanelText* GetPanelText() override { return nullptr; }
};
