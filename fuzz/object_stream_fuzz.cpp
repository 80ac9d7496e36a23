// Reads arbitrary bytes as a small document through CMyFile::ReadObject: nested
// chunks, strings, arrays with ids, a grid without ids, pointer fields to records
// and to array elements, and a list of pointers. Whatever reads without the
// bad-file error must write back and read again into the same structure.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

#include "foundation/containers/lists.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/node_list_archive.h"

namespace {

struct CFuzzNode;

struct CFuzzItem : CStreamObject {
    int32_t value = 0;
    CFuzzNode* owner = nullptr;
    CFuzzItem* sibling = nullptr;

    void Archive(CMyFile& file)
    {
        file.Serialize(value);
        file.ArchivePointer(owner);
        file.ArchivePointer(sibling);
    }
};

struct CFuzzNode : CStreamObject {
    int32_t number = 0;
    double weight = 1.0;
    bool flag = false;
    CString name;
    CFuzzNode* link = nullptr;
    CFuzzItem* item = nullptr;
    TSegmentArray<CFuzzItem> items;
    TPtrList<CFuzzNode> targets;
    uint8_t late = 0; // a field of a newer writer, in a chunk of its own

    void Archive(CMyFile& file)
    {
        file.BeginChunk();
        file.Serialize(number);
        file.Serialize(weight);
        file.Serialize(flag);
        file.SerializeString(name);
        file.ArchivePointer(link);
        file.ArchivePointer(item);
        file.ArchiveArray(items);
        // Targets: a chunk of ids; reading starts the list anew.
        file.BeginChunk();
        int32_t count = targets.count;
        if (file.mode == CMyFile::kModeRead) {
            if (file.SerializeCount(count, 4)) {
                targets.RemoveAll();
                for (int32_t i = 0; i < count; ++i)
                    file.ArchivePointer(targets.AddTailNode()->item);
            }
        } else {
            file.SerializeCount(count, 4);
            for (TPtrList<CFuzzNode>::CNode* n = targets.head; n != nullptr; n = n->next)
                file.ArchivePointer(n->item);
        }
        file.EndChunk();
        file.BeginChunk();
        file.Serialize(late);
        file.EndChunk();
        file.EndChunk();
    }
};

struct CFuzzDocument {
    TList<CFuzzNode> nodes;
    TSegmentArray<int32_t> numbers;
    TGrid<uint8_t> grid;
    CFuzzNode* first = nullptr;
    int32_t* chosen = nullptr;

    void Archive(CMyFile& file)
    {
        file.BeginChunk();
        ArchiveNodeList(file, nodes);
        file.ArchiveArray(numbers);
        file.BeginChunk();
        file.Serialize(grid.width);
        file.Serialize(grid.height);
        const bool noIds = file.noIds;
        file.noIds = true;
        file.ArchiveGrid(grid);
        file.noIds = noIds;
        file.EndChunk();
        file.ArchivePointer(first);
        file.ArchivePointer(chosen);
        file.EndChunk();
        if (file.mode == CMyFile::kModeFinish)
            CMyFile::CheckGridShape(grid);
    }
};

// The document as numbers, pointers as positions within the document, so that
// two documents of different objects compare equal when their structure is.
std::vector<int64_t> Describe(const CFuzzDocument& doc)
{
    std::map<const void*, int64_t> where;
    int64_t index = 0;
    for (CFuzzNode* n = doc.nodes.head; n != nullptr; n = TList<CFuzzNode>::GetNext(n), ++index) {
        where[n] = index << 20;
        for (int i = 0; i < n->items.GetCount(); ++i)
            where[&n->items[i]] = (index << 20) + 1 + i;
    }
    for (int i = 0; i < doc.numbers.GetCount(); ++i)
        where[&doc.numbers[i]] = -1000 - i;
    auto at = [&](const void* p) -> int64_t {
        if (p == nullptr)
            return -1;
        const auto it = where.find(p);
        if (it == where.end()) {
            std::fprintf(stderr, "a pointer leads outside the document\n");
            std::abort();
        }
        return it->second;
    };
    std::vector<int64_t> out;
    for (CFuzzNode* n = doc.nodes.head; n != nullptr; n = TList<CFuzzNode>::GetNext(n)) {
        int64_t bits;
        std::memcpy(&bits, &n->weight, 8);
        out.insert(out.end(), {n->number, bits, n->flag, n->name.GetLength(), at(n->link), at(n->item),
                               n->late, n->items.GetCount(), n->targets.count});
        for (int i = 0; i < n->name.GetLength(); ++i)
            out.push_back(n->name.GetAt(i));
        for (int i = 0; i < n->items.GetCount(); ++i)
            out.insert(out.end(), {n->items[i].value, at(n->items[i].owner), at(n->items[i].sibling)});
        for (auto* t = n->targets.head; t != nullptr; t = t->next)
            out.push_back(at(t->item));
    }
    out.push_back(doc.numbers.GetCount());
    for (int i = 0; i < doc.numbers.GetCount(); ++i)
        out.push_back(doc.numbers[i]);
    out.insert(out.end(), {doc.grid.width, doc.grid.height, at(doc.first), at(doc.chosen)});
    for (int y = 0; y < doc.grid.height; ++y)
        for (int x = 0; x < doc.grid.width; ++x)
            out.push_back(doc.grid.rows[y][x]);
    return out;
}

// A well-formed document of every kind of field, as a first input.
void WriteSeed(const char* path)
{
    CFuzzDocument doc;
    CFuzzNode* a = doc.nodes.AddNew();
    CFuzzNode* b = doc.nodes.AddNew();
    a->number = 1;
    a->name = u"node";
    a->link = b;
    b->link = b;
    b->items.SetSize(2);
    b->items[0].owner = a;
    b->items[1].sibling = &b->items[0];
    a->item = &b->items[1];
    a->targets.AddTailNode()->item = b;
    doc.numbers.Add(7);
    doc.chosen = &doc.numbers[0];
    doc.first = a;
    struct {
        int32_t left, top, right, bottom;
    } rect{0, 0, 2, 1};
    doc.grid.SetRect(rect);
    CMyFile file;
    file.Open(nullptr, CMyFile::kOpenMemory);
    file.mode = CMyFile::kModeWrite;
    doc.Archive(file);
    if (FILE* out = std::fopen(path, "wb")) {
        std::fwrite(file.GetBuffer(), 1, file.GetLength(), out);
        std::fclose(out);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* seed = std::getenv("LUMIVOR_FUZZ_SEED"))
        WriteSeed(seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1u << 20)
        return 0;
    CMyFile file;
    file.Open(nullptr, CMyFile::kOpenMemory);
    file.Write(data, static_cast<uint32_t>(size));
    file.SeekToBegin();

    // The raw readers: whatever the bytes, no crash.
    (void)file.GetChecksum();
    CString text;
    try {
        file.ReadString(text);
    } catch (const std::invalid_argument&) {
    }
    file.SeekToBegin();

    CFuzzDocument doc;
    try {
        file.ReadObject(doc);
    } catch (const CString&) {
        return 0; // the bad-file error: a clean refusal
    }

    // What was read writes back, and reads again into the same structure.
    CMyFile again;
    again.Open(nullptr, CMyFile::kOpenMemory);
    again.mode = CMyFile::kModeWrite;
    doc.Archive(again);
    again.mode = CMyFile::kModeIdle;
    again.SeekToBegin();
    CFuzzDocument copy;
    try {
        again.ReadObject(copy);
    } catch (const CString&) {
        std::fprintf(stderr, "a written document does not read back\n");
        std::abort();
    }
    if (Describe(doc) != Describe(copy)) {
        std::fprintf(stderr, "a document read back differs from the one written\n");
        std::abort();
    }
    return 0;
}
