#include "foundation/stream/object_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/containers/lists.h"
#include "foundation/testing/node_list_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(const CMyFile& file)
{
    const uint8_t* p = file.GetBuffer();
    return p == nullptr ? Bytes() : Bytes(p, p + file.GetLength());
}

// A memory stream holding `bytes`, positioned at the start.
void LoadMemory(CMyFile& file, const Bytes& bytes)
{
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToBegin();
}

void Append32(Bytes& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Words(std::initializer_list<uint32_t> words)
{
    Bytes bytes;
    for (uint32_t w : words)
        Append32(bytes, w);
    return bytes;
}

// A path in the test's temporary folder.
CString TempPath(const char* name)
{
    return FromUtf8(
        (testing::TempDir() + "object_stream_" + std::to_string(::getpid()) + "_" + name).c_str());
}

// ---------------------------------------------------------------------------
// Byte layout

TEST(CMyFileLayout, ChunksStringsAndFields)
{
    CMyFile file;
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    file.BeginChunk();
    file.EndChunk();
    file.BeginChunk();
    int32_t seven = 7;
    file.Serialize(seven);
    file.EndChunk();
    CString abc(u"abc"), empty;
    file.SerializeString(abc);
    file.SerializeString(empty);
    bool yes = true;
    double one = 1.0;
    file.Serialize(yes);
    file.Serialize(one);
    EXPECT_EQ(BytesOf(file), (Bytes{0x04, 0, 0, 0,                              // empty chunk
                                    0x08, 0, 0, 0, 0x07, 0, 0,    0,            // chunk holding 7
                                    0x03, 0, 0, 0, 0x61, 0, 0x62, 0,   0x63, 0, // "abc"
                                    0,    0, 0, 0,                              // ""
                                    1,                                          // true
                                    0,    0, 0, 0, 0,    0, 0xF0, 0x3F}));      // 1.0
    EXPECT_EQ(file.GetDepth(), 0);
}

TEST(CMyFileLayout, NestedChunkSizesCountTheirOwnBytes)
{
    CMyFile file;
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    file.BeginChunk();
    uint8_t byte = 9;
    file.Serialize(byte);
    file.BeginChunk();
    file.EndChunk();
    file.EndChunk();
    EXPECT_EQ(BytesOf(file), (Bytes{0x09, 0, 0, 0, 9, 0x04, 0, 0, 0}));
}

// Arrays: the count, then per element its id (unless noIds) and a chunk. Elements
// that are not CStreamObjects get ids of the write from 0x80000001 on.
TEST(CMyFileLayout, ArraysAndGridRows)
{
    TSegmentArray<int32_t> values;
    values.Add(5);
    values.Add(6);
    for (bool noIds : {true, false}) {
        SCOPED_TRACE(noIds ? "noIds" : "with ids");
        CMyFile file;
        ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
        file.mode = CMyFile::kModeWrite;
        file.noIds = noIds;
        file.ArchiveArray(values);
        Bytes expected = Words({2});
        for (uint32_t i = 0; i < 2; ++i) {
            if (!noIds)
                Append32(expected, 0x80000001 + i);
            for (uint8_t b : Words({8, 5 + i}))
                expected.push_back(b);
        }
        EXPECT_EQ(BytesOf(file), expected);
    }

    TGrid<uint8_t> grid;
    struct {
        int32_t left, top, right, bottom;
    } rect{0, 0, 0, 1}; // one column, two rows
    ASSERT_TRUE(grid.SetRect(rect));
    grid.At(0, 0) = 0xAA;
    grid.At(0, 1) = 0xBB;
    CMyFile file;
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    file.ArchiveGrid(grid);
    // row count; row id, row array (count, element id, element chunk); no chunk around a row
    Bytes expected = Words({2, 0x80000001, 1, 0x80000002});
    for (uint8_t b : {0x05, 0, 0, 0, 0xAA})
        expected.push_back(b);
    for (uint8_t b : Words({0x80000003, 1, 0x80000004}))
        expected.push_back(b);
    for (uint8_t b : {0x05, 0, 0, 0, 0xBB})
        expected.push_back(b);
    EXPECT_EQ(BytesOf(file), expected);

    TGrid<uint8_t> copy;
    file.SeekToBegin();
    file.mode = CMyFile::kModeRead;
    file.ArchiveGrid(copy);
    copy.left = copy.top = copy.right = 0;
    copy.bottom = 1;
    copy.width = 1;
    copy.height = 2;
    EXPECT_NO_THROW(CMyFile::CheckGridShape(copy));
    EXPECT_EQ(copy.At(0, 1), 0xBB);
    copy.width = 2; // rows shorter than the rectangle: not addressable by position
    EXPECT_THROW(CMyFile::CheckGridShape(copy), CString);
}

// ---------------------------------------------------------------------------
// Reading fields within chunks

TEST(CMyFileRead, FieldThatNoLongerFitsKeepsItsValue)
{
    CMyFile file;
    LoadMemory(file, Bytes{0x08, 0, 0, 0, 1, 2, 3, 4, 0x05, 0, 0, 0, 0x2A, 0x01, 0x02});
    file.mode = CMyFile::kModeRead;
    file.BeginChunk();
    double d = 0.5;
    EXPECT_EQ(file.Serialize(d), 0);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(file.GetPosition(), 8u); // at the chunk's end
    EXPECT_EQ(file.GetChunkRemaining(), 0);
    int32_t next = -1;
    EXPECT_EQ(file.Serialize(next), 0);
    EXPECT_EQ(next, -1);
    file.EndChunk();
    file.BeginChunk(); // the next chunk is read correctly
    uint8_t b = 0;
    EXPECT_EQ(file.Serialize(b), 1);
    EXPECT_EQ(b, 0x2A);
    file.EndChunk();
    EXPECT_EQ(file.GetChunkRemaining(), 0x7FFFFFFF);
    // Outside any chunk the stream's end bounds a field the same way: no part of it
    // is read.
    int32_t wide = -5;
    EXPECT_EQ(file.Serialize(wide), 0);
    EXPECT_EQ(wide, -5);
    uint16_t narrow = 0;
    EXPECT_EQ(file.Serialize(narrow), 2);
    EXPECT_EQ(narrow, 0x0201);
}

// A writer of three fields, a reader that knows the first; and a writer of one
// field, a reader that knows three (it keeps its defaults).
TEST(CMyFileRead, OlderAndNewerReadersOfAChunk)
{
    CMyFile file;
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    int32_t a = 1, b = 2, c = 3, d = 4;
    file.BeginChunk();
    file.Serialize(a);
    file.Serialize(b);
    file.Serialize(c);
    file.EndChunk();
    file.BeginChunk();
    file.Serialize(d);
    file.EndChunk();

    file.SeekToBegin();
    file.mode = CMyFile::kModeRead;
    int32_t ra = 0, rd1 = 0, rd2 = -2, rd3 = -3;
    file.BeginChunk();
    file.Serialize(ra);
    file.EndChunk();
    file.BeginChunk();
    file.Serialize(rd1);
    file.Serialize(rd2);
    file.Serialize(rd3);
    file.EndChunk();
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rd1, 4);
    EXPECT_EQ(rd2, -2);
    EXPECT_EQ(rd3, -3);
    EXPECT_EQ(file.GetPosition(), file.GetLength());
}

TEST(CMyFileRead, BoolAcceptsAnyNonZeroByte)
{
    CMyFile file;
    LoadMemory(file, Bytes{2, 0});
    file.mode = CMyFile::kModeRead;
    bool first = false, second = true;
    file.Serialize(first);
    file.Serialize(second);
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

// Strings within a chunk. The count is compared in 64 bits: a count whose double
// wraps in 32 bits to a small number must not pass.
TEST(CMyFileRead, StringCountMustFitTheChunk)
{
    struct Case {
        const char* name;
        uint32_t count;
        uint32_t unitsPresent;
        const char16_t* expected;
    };
    const Case cases[] = {
        {"fits", 2, 2, u"xy"},
        {"one unit short", 3, 2, u""},
        {"2 x count wraps to 4", 0x80000002u, 2, u""},
        {"2 x count wraps to 0", 0x80000000u, 2, u""},
        {"negative", 0xFFFFFFFFu, 2, u""},
        {"cut at the first zero unit", 3, 3, u"x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes chunk = Words({c.count});
        const char16_t units[3] = {u'x', c.count == 3 && c.unitsPresent == 3 ? u'\0' : u'y', u'z'};
        for (uint32_t i = 0; i < c.unitsPresent; ++i) {
            chunk.push_back(static_cast<uint8_t>(units[i]));
            chunk.push_back(0);
        }
        Bytes data = Words({static_cast<uint32_t>(chunk.size() + 4)});
        data.insert(data.end(), chunk.begin(), chunk.end());
        Append32(data, 5); // an int32 chunk follows
        Append32(data, 77);
        CMyFile file;
        LoadMemory(file, data);
        file.mode = CMyFile::kModeRead;
        CString text(u"old");
        file.BeginChunk();
        file.SerializeString(text);
        int32_t after = -1;
        EXPECT_EQ(file.Serialize(after), 0); // nothing left in this chunk either way
        file.EndChunk();
        EXPECT_EQ(text, CString(c.expected));
        file.BeginChunk();
        uint8_t next = 0;
        file.Serialize(next);
        file.EndChunk();
        EXPECT_EQ(next, 77);
    }
}

TEST(CMyFileRead, ReadStringIgnoresChunksAndChecksTheStream)
{
    {
        CMyFile file; // a count that exceeds the stream: empty, at the end
        LoadMemory(file, Words({100, 0x00620061}));
        CString text(u"old");
        file.ReadString(text);
        EXPECT_TRUE(text.IsEmpty());
        EXPECT_EQ(file.GetPosition(), file.GetLength());
    }
    {
        CMyFile file; // fewer than 4 bytes for the count
        LoadMemory(file, Bytes{1, 0});
        CString text(u"old");
        file.ReadString(text);
        EXPECT_TRUE(text.IsEmpty());
    }
    {
        CMyFile file;
        LoadMemory(file, Words({0xFFFFFFFF}));
        CString text;
        EXPECT_THROW(file.ReadString(text), std::invalid_argument);
    }
    {
        CMyFile file; // read across an open chunk's end: chunks do not apply
        Bytes data = Words({4, 2, 0x00620061});
        LoadMemory(file, data);
        file.mode = CMyFile::kModeRead;
        file.BeginChunk();
        CString text;
        file.ReadString(text);
        EXPECT_EQ(text, CString(u"ab"));
    }
}

// ---------------------------------------------------------------------------
// Checksum and comparison

uint32_t ReferenceChecksum(const Bytes& bytes)
{
    uint32_t sum = 0;
    for (size_t i = 0; 4 * i < bytes.size(); ++i) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && 4 * i + k < bytes.size(); ++k)
            word |= uint32_t{bytes[4 * i + k]} << (8 * k);
        sum = i % 3 == 0 ? sum - word : i % 3 == 1 ? sum + word : sum ^ word;
    }
    return sum;
}

TEST(CMyFileChecksum, ExamplesAndPosition)
{
    CMyFile file;
    LoadMemory(file, Bytes{1, 0, 0, 0, 2});
    file.Seek(3);
    EXPECT_EQ(file.GetChecksum(), 1u);
    EXPECT_EQ(file.GetPosition(), 3u);
    LoadMemory(file, Words({1, 2, 3}));
    EXPECT_EQ(file.GetChecksum(-1), 2u);
    EXPECT_EQ(file.GetChecksum(8), 1u);
    EXPECT_EQ(file.GetChecksum(0), 0u);
}

// A file and a memory stream of the same bytes (long enough to be read in several
// blocks, with a partial last word) give the checksum of the word-by-word rule.
TEST(CMyFileChecksum, FileAndMemoryAgree)
{
    Bytes bytes(100003);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const CString path = TempPath("checksum");
    CMyFile disk;
    ASSERT_TRUE(disk.Open(path, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    disk.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    CMyFile memory;
    LoadMemory(memory, bytes);
    EXPECT_EQ(memory.GetChecksum(), ReferenceChecksum(bytes));
    EXPECT_EQ(disk.GetChecksum(), ReferenceChecksum(bytes));
    EXPECT_EQ(disk.GetChecksum(static_cast<int32_t>(bytes.size() - 4)),
              ReferenceChecksum(Bytes(bytes.begin(), bytes.end() - 4)));
    EXPECT_EQ(disk.GetPosition(), bytes.size());
    disk.Close();
    std::remove(ToUtf8(path).GetString());
}

TEST(CMyFileCompare, IsSameContent)
{
    CMyFile a, b;
    ASSERT_TRUE(a.Open(nullptr, CMyFile::kOpenMemory));
    ASSERT_TRUE(b.Open(nullptr, CMyFile::kOpenMemory));
    EXPECT_TRUE(a.IsSameContent(b)); // two empty streams
    a.Write("\x01\x02", 2);
    EXPECT_FALSE(a.IsSameContent(b));
    b.Write("\x01\x03", 2);
    EXPECT_FALSE(a.IsSameContent(b));
    b.SeekToBegin();
    b.Write("\x01\x02", 2);
    EXPECT_TRUE(a.IsSameContent(b));
}

// ---------------------------------------------------------------------------
// Memory buffer and files

TEST(CMyFileMemory, LengthIsExactlyWhatWasWrittenAndReserveSetsIt)
{
    CMyFile file;
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    for (uint32_t i = 0; i < 1000; ++i)
        file.Write(&i, 3);
    EXPECT_EQ(file.GetLength(), 3000u);
    file.Seek(10);
    file.Write("abcd", 4); // overwriting inside does not grow
    EXPECT_EQ(file.GetLength(), 3000u);
    file.Reserve(5000);
    EXPECT_EQ(file.GetLength(), 5000u);
    EXPECT_EQ(file.GetPosition(), 14u);
    EXPECT_EQ(file.GetBuffer()[4999], 0);
    file.Reserve(8);
    EXPECT_EQ(file.GetLength(), 8u);
    EXPECT_EQ(file.GetPosition(), 8u);
    file.Close();
    EXPECT_EQ(file.GetLength(), 0u);
    EXPECT_EQ(file.GetBuffer(), nullptr);
}

TEST(CMyFileOpen, FlagsTruncateKeepOrRequireTheFile)
{
    const CString path = TempPath("flags");
    std::remove(ToUtf8(path).GetString());
    CMyFile file;
    EXPECT_FALSE(file.Open(path, CMyFile::kOpenRead)); // without create: must exist
    EXPECT_FALSE(file.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenKeep));

    ASSERT_TRUE(file.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    EXPECT_EQ(file.Write("hello", 5), 5u);
    file.Close();

    ASSERT_TRUE(file.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate | CMyFile::kOpenKeep));
    EXPECT_EQ(file.GetLength(), 5u); // 2|4|8 keeps
    file.Close();
    ASSERT_TRUE(file.Open(path, CMyFile::kOpenRead));
    char text[8] = {};
    EXPECT_EQ(file.Read(text, 8), 5u);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(file.Write("x", 1), 0u); // read-only handle

    // Opened without sharing: a second stream cannot open it meanwhile, nor
    // truncate it on the way.
    CMyFile other;
    EXPECT_FALSE(other.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    file.Close();
    ASSERT_TRUE(file.Open(path, CMyFile::kOpenRead));
    EXPECT_EQ(file.GetLength(), 5u);
    file.Close();

    ASSERT_TRUE(file.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    EXPECT_EQ(file.GetLength(), 0u); // 2|4 truncates
    file.Close();
    EXPECT_EQ(file.Read(text, 1), 0u); // closed: nothing happens
    std::remove(ToUtf8(path).GetString());

    std::u16string longPath(300, u'a');
    EXPECT_FALSE(file.Open(longPath.c_str(), CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    EXPECT_FALSE(file.Open(u"/", CMyFile::kOpenRead)); // a folder is not a file
}

// Two programs started together read the same files: read-only handles share
// a file, while a handle that writes still has it alone.
TEST(CMyFileOpen, ReadersShareAFileAndAWriterHasItAlone)
{
    const CString path = TempPath("shared");
    CMyFile writer;
    ASSERT_TRUE(writer.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    EXPECT_EQ(writer.Write("shared", 6), 6u);
    CMyFile reader;
    EXPECT_FALSE(reader.Open(path, CMyFile::kOpenRead)); // the writer has it
    writer.Close();

    CMyFile first, second;
    ASSERT_TRUE(first.Open(path, CMyFile::kOpenRead));
    ASSERT_TRUE(second.Open(path, CMyFile::kOpenRead));
    char text[8] = {};
    EXPECT_EQ(second.Read(text, 8), 6u);
    EXPECT_STREQ(text, "shared");
    EXPECT_FALSE(writer.Open(path, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenKeep));
    first.Close();
    EXPECT_FALSE(writer.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate)); // one reader is left
    second.Close();
    EXPECT_TRUE(writer.Open(path, CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    writer.Close();
    std::remove(ToUtf8(path).GetString());
}

// Chunks written to a file get their sizes filled in, and read back like memory.
TEST(CMyFileOpen, ChunksThroughAFile)
{
    const CString path = TempPath("chunks");
    CMyFile file;
    ASSERT_TRUE(file.Open(path, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    file.mode = CMyFile::kModeWrite;
    CString name(u"name");
    double x = 2.5;
    file.BeginChunk();
    file.SerializeString(name);
    file.BeginChunk();
    file.Serialize(x);
    file.EndChunk();
    file.EndChunk();
    EXPECT_EQ(file.GetLength(), 4u + 4 + 8 + 4 + 8);
    file.Close();

    ASSERT_TRUE(file.Open(path, CMyFile::kOpenRead));
    file.mode = CMyFile::kModeRead;
    CString readName;
    double readX = 0, missing = 7;
    file.BeginChunk();
    file.SerializeString(readName);
    file.BeginChunk();
    file.Serialize(readX);
    file.Serialize(missing);
    file.EndChunk();
    file.EndChunk();
    EXPECT_EQ(readName, name);
    EXPECT_EQ(readX, 2.5);
    EXPECT_EQ(missing, 7);
    file.Close();
    std::remove(ToUtf8(path).GetString());
}

TEST(CMyFileChunks, NestingLimitAndUnpairedEnd)
{
    CMyFile file;
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    file.EndChunk(); // nothing open: nothing happens
    EXPECT_EQ(file.GetLength(), 0u);
    for (int i = 0; i < CMyFile::kMaxDepth; ++i)
        file.BeginChunk();
    EXPECT_THROW(file.BeginChunk(), std::logic_error);
    EXPECT_EQ(file.GetDepth(), CMyFile::kMaxDepth);
    for (int i = 0; i < CMyFile::kMaxDepth; ++i)
        file.EndChunk();
    EXPECT_EQ(file.GetLength(), 28u);
    EXPECT_EQ(BytesOf(file)[0], 28);
    // Modes 0, 3 and 4 neither read nor write.
    for (int mode : {CMyFile::kModeIdle, CMyFile::kModeResolve, CMyFile::kModeFinish}) {
        file.mode = mode;
        file.BeginChunk();
        int32_t v = 1;
        EXPECT_EQ(file.Serialize(v), 0);
        file.EndChunk();
        EXPECT_EQ(file.GetDepth(), 0);
    }
    EXPECT_EQ(file.GetLength(), 28u);
}

// ---------------------------------------------------------------------------
// Ids and relinking

TEST(CStreamObjectIds, UniqueStableAndNotCopied)
{
    CStreamObject a, b;
    const uint32_t idA = a.GetStreamId();
    EXPECT_NE(idA, 0u);
    EXPECT_LE(idA, CStreamObject::kLastLifetimeId);
    EXPECT_EQ(a.GetStreamId(), idA);
    EXPECT_NE(b.GetStreamId(), idA);
    CStreamObject copy(a);
    EXPECT_NE(copy.GetStreamId(), idA);
    copy = a;
    EXPECT_NE(copy.GetStreamId(), idA);
    EXPECT_EQ(CStreamObject::FindLive(idA), &a);
    uint32_t gone;
    {
        CStreamObject temporary;
        gone = temporary.GetStreamId();
        EXPECT_EQ(CStreamObject::FindLive(gone), &temporary);
    }
    EXPECT_EQ(CStreamObject::FindLive(gone), nullptr);
    EXPECT_EQ(CStreamObject::FindLive(0), nullptr);
}

TEST(CStreamObjectIds, WrapAroundSkipsIdsInUse)
{
    CStreamObject holder;
    CStreamObject::SetNextIdForTesting(1);
    const uint32_t first = holder.GetStreamId(); // 1, or the next free id
    CStreamObject::SetNextIdForTesting(CStreamObject::kLastLifetimeId);
    CStreamObject last, wrapped;
    EXPECT_EQ(last.GetStreamId(), CStreamObject::kLastLifetimeId);
    const uint32_t id = wrapped.GetStreamId();
    EXPECT_NE(id, first);
    EXPECT_NE(id, 0u);
    EXPECT_LT(id, CStreamObject::kLastLifetimeId);
}

TEST(CReplacePointerTable, AddKeepsOneEntryPerId)
{
    CReplacePointer table;
    int a = 0, b = 0;
    table.Add(0x1234, &a);
    table.Add(0x1234, &b);
    table.Add(0, &a); // 0 stands for null
    ASSERT_EQ(table.GetCount(), 1);
    EXPECT_EQ(table.Find(0x1234)->newPointer, &b);
    table.RemoveAll();
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Find(0x1234), nullptr);
}

// A small graph: nodes with names, a pointer to another node, a pointer to an
// element of a node's item array, and a pointer to a plain record of an array.
struct CPlain {
    int32_t value = 0;
    void Archive(CMyFile& file) { file.Serialize(value); }
};

struct CNode;

struct CItem : CStreamObject {
    int32_t value = 0;
    CNode* owner = nullptr;
    void Archive(CMyFile& file)
    {
        file.Serialize(value);
        file.ArchivePointer(owner);
    }
};

struct CNode : CStreamObject {
    int32_t number = 0;
    CString name;
    CNode* next = nullptr;
    CItem* favourite = nullptr;
    TSegmentArray<CItem> items;

    void Archive(CMyFile& file)
    {
        file.BeginChunk();
        file.Serialize(number);
        file.SerializeString(name);
        file.ArchivePointer(next);
        file.ArchivePointer(favourite);
        file.ArchiveArray(items);
        file.EndChunk();
    }
};

struct CGraph {
    TList<CNode> nodes;
    TSegmentArray<CPlain> plains;
    CPlain* chosen = nullptr;
    std::vector<int> passes;

    void Archive(CMyFile& file)
    {
        passes.push_back(file.mode);
        file.BeginChunk();
        ArchiveNodeList(file, nodes);
        file.ArchiveArray(plains);
        file.ArchivePointer(chosen);
        file.EndChunk();
    }

    std::vector<CNode*> List() const
    {
        std::vector<CNode*> list;
        CNode* cursor = nodes.head;
        while (CNode* node = nodes.GetNextItem(cursor))
            list.push_back(node);
        return list;
    }
};

int IndexOf(const std::vector<CNode*>& list, const CNode* node)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == node)
            return static_cast<int>(i);
    return -1;
}

void BuildGraph(CGraph& graph)
{
    CNode* a = graph.nodes.AddNew();
    CNode* b = graph.nodes.AddNew();
    CNode* c = graph.nodes.AddNew();
    a->number = 1, b->number = 2, c->number = 3;
    a->name = u"first";
    c->name = u"third";
    a->next = c; // forwards
    c->next = a; // backwards
    b->next = b; // itself
    b->items.SetSize(3);
    for (int i = 0; i < 3; ++i) {
        b->items[i].value = 10 + i;
        b->items[i].owner = i == 1 ? a : b;
    }
    a->favourite = &b->items[2];
    c->favourite = &b->items[0];
    graph.plains.SetSize(2);
    graph.plains[0].value = 100;
    graph.plains[1].value = 200;
    graph.chosen = &graph.plains[1];
}

void Write(CGraph& graph, CMyFile& file)
{
    ASSERT_TRUE(file.Open(nullptr, CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    graph.Archive(file);
    file.mode = CMyFile::kModeIdle;
    file.SeekToBegin();
}

TEST(CMyFileRelink, GraphRoundTripThroughAMemoryStream)
{
    CGraph original;
    BuildGraph(original);
    CMyFile file;
    Write(original, file);

    CGraph copy;
    copy.nodes.AddNew(); // replaced by the load
    file.ReadObject(copy);
    EXPECT_EQ(copy.passes, (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(file.mode, CMyFile::kModeIdle);
    EXPECT_EQ(file.GetPosition(), file.GetLength());
    EXPECT_EQ(file.GetCount(), 0); // relink table emptied

    const std::vector<CNode*> was = original.List(), now = copy.List();
    ASSERT_EQ(now.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(now[i]->number, was[i]->number);
        EXPECT_EQ(now[i]->name, was[i]->name);
        EXPECT_EQ(IndexOf(now, now[i]->next), IndexOf(was, was[i]->next));
        ASSERT_EQ(now[i]->items.GetCount(), was[i]->items.GetCount());
        for (int k = 0; k < now[i]->items.GetCount(); ++k) {
            EXPECT_EQ(now[i]->items[k].value, was[i]->items[k].value);
            EXPECT_EQ(IndexOf(now, now[i]->items[k].owner), IndexOf(was, was[i]->items[k].owner));
        }
    }
    EXPECT_EQ(now[0]->favourite, &now[1]->items[2]);
    EXPECT_EQ(now[2]->favourite, &now[1]->items[0]);
    EXPECT_EQ(now[1]->favourite, nullptr);
    EXPECT_EQ(copy.chosen, &copy.plains[1]);
    EXPECT_EQ(copy.plains[1].value, 200);

    // Equal data writes equal bytes (undo snapshots compare this way), and the
    // copy - other objects - writes the same graph under other ids.
    CMyFile again, ofCopy;
    Write(original, again);
    EXPECT_TRUE(file.IsSameContent(again));
    Write(copy, ofCopy);
    EXPECT_EQ(ofCopy.GetLength(), file.GetLength());
    EXPECT_FALSE(file.IsSameContent(ofCopy));
}

// Part of the picture copied through memory keeps pointers to objects outside the
// copy; the same bytes read from a file give null, never a stray object.
TEST(CMyFileRelink, IdsOutsideTheCopy)
{
    CGraph outside;
    BuildGraph(outside);
    CNode* target = outside.List()[2];
    CNode single;
    single.number = 9;
    single.next = target;
    single.favourite = &outside.List()[1]->items[1];

    CMyFile memory;
    ASSERT_TRUE(memory.Open(nullptr, CMyFile::kOpenMemory));
    memory.mode = CMyFile::kModeWrite;
    single.Archive(memory);
    memory.SeekToBegin();
    CNode copy;
    memory.ReadObject(copy);
    EXPECT_EQ(copy.number, 9);
    EXPECT_EQ(copy.next, target);
    EXPECT_EQ(copy.favourite, single.favourite);

    memory.SeekToBegin();
    memory.SetResolveLiveIds(false);
    CNode unresolved;
    memory.ReadObject(unresolved);
    EXPECT_EQ(unresolved.next, nullptr);

    const CString path = TempPath("outside");
    CMyFile disk;
    ASSERT_TRUE(disk.Open(path, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenCreate));
    disk.Write(memory.GetBuffer(), memory.GetLength());
    disk.SeekToBegin();
    CNode fromFile;
    fromFile.next = &fromFile;
    disk.ReadObject(fromFile);
    EXPECT_EQ(fromFile.number, 9);
    EXPECT_EQ(fromFile.next, nullptr);
    EXPECT_EQ(fromFile.favourite, nullptr);
    disk.Close();
    std::remove(ToUtf8(path).GetString());
}

// Ids are numbers: a stream written by the 32-bit writer (addresses as ids) reads,
// an unknown id becomes null, and an id that names a record of another type does
// not turn into a pointer to it.
TEST(CMyFileRelink, ForeignIdsUnknownIdsAndWrongTypes)
{
    auto node = [](uint32_t number, uint32_t next, uint32_t favourite,
                   std::initializer_list<uint32_t> itemIds) {
        Bytes items = Words({static_cast<uint32_t>(itemIds.size())});
        for (uint32_t id : itemIds) {
            Append32(items, id);
            for (uint8_t b : Words({12, 5, 0}))
                items.push_back(b);
        }
        Bytes body = Words({number, 0, next, favourite});
        body.insert(body.end(), items.begin(), items.end());
        Bytes chunk = Words({static_cast<uint32_t>(body.size() + 4)});
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    };
    Bytes inner = Words({3});
    auto add = [&](uint32_t id, const Bytes& chunk) {
        Append32(inner, id);
        inner.insert(inner.end(), chunk.begin(), chunk.end());
    };
    add(0x00A31F20, node(1, 0x00A31F80, 0x00B00010, {})); // next -> node 2, favourite -> item of node 3
    add(0x00A31F80, node(2, 0x0BADF00D, 0x00A31F20, {})); // unknown next; favourite names a node
    add(0x00A32000, node(3, 0x00A31F20, 0, {0x00B00010}));
    for (uint8_t b : Words({0, 0x00A31F20}))
        inner.push_back(b); // no plains; chosen names a node
    Bytes data = Words({static_cast<uint32_t>(inner.size() + 4)});
    data.insert(data.end(), inner.begin(), inner.end());

    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory ? "memory" : "file");
        CMyFile file;
        LoadMemory(file, data);
        file.SetResolveLiveIds(memory);
        CGraph graph;
        file.ReadObject(graph);
        const std::vector<CNode*> nodes = graph.List();
        ASSERT_EQ(nodes.size(), 3u);
        EXPECT_EQ(nodes[0]->next, nodes[1]);
        EXPECT_EQ(nodes[0]->favourite, &nodes[2]->items[0]);
        EXPECT_EQ(nodes[1]->next, nullptr);
        EXPECT_EQ(nodes[1]->favourite, nullptr);
        EXPECT_EQ(nodes[2]->next, nodes[0]);
        EXPECT_EQ(nodes[2]->items[0].value, 5);
        EXPECT_EQ(graph.chosen, nullptr);
    }
}

// Pointer fields are read within their chunk like any field: a pointer that the
// chunk does not hold keeps its value and does not swallow the next record.
TEST(CMyFileRelink, PointerFieldsStayInsideTheirChunk)
{
    CNode target;
    Bytes data = Words({10, 42, 0}); // chunk: number 42, empty name, no room for pointers
    data.push_back(0xEE);
    data.push_back(0xEE); // two stray bytes inside the chunk
    data[0] = 14;
    for (uint8_t b : Words({8, 99}))
        data.push_back(b); // the next record's chunk
    CMyFile file;
    LoadMemory(file, data);
    CNode node;
    node.next = &target;
    file.ReadObject(node);
    EXPECT_EQ(node.number, 42);
    EXPECT_EQ(node.next, &target); // not read: kept
    EXPECT_EQ(node.favourite, nullptr);
    EXPECT_EQ(file.GetPosition(), 14u);
    file.mode = CMyFile::kModeRead;
    file.BeginChunk();
    int32_t next = 0;
    file.Serialize(next);
    EXPECT_EQ(next, 99);
}

// ---------------------------------------------------------------------------
// Malformed data: a clear error, nothing allocated beyond the data

TEST(CMyFileMalformed, CountsAndSizesThatCannotFit)
{
    struct Case {
        const char* name;
        Bytes data;
    };
    auto graph = [](std::initializer_list<uint32_t> words) {
        Bytes body = Words(words);
        Bytes data = Words({static_cast<uint32_t>(body.size() + 4)});
        data.insert(data.end(), body.begin(), body.end());
        return data;
    };
    const Case cases[] = {
        {"chunk size 0", Words({0, 0, 0})},
        {"chunk size 3", Words({3, 0, 0})},
        {"chunk beyond the stream", Words({400, 0})},
        {"node count beyond the chunk", graph({1000, 0})},
        {"negative node count", graph({0xFFFFFFFF})},
        {"huge node count", graph({0x7FFFFFFF})},
        {"array count beyond the chunk", graph({0, 0x0FFFFFFF, 0})},
        {"array count above the largest array", graph({0, 0x10000001})},
        {"inner chunk beyond its parent", graph({1, 0x1234, 0x40, 0, 0, 0, 0})},
        {"item count beyond the node chunk", graph({1, 0x1234, 24, 1, 0, 0, 0, 5000})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMyFile file;
        LoadMemory(file, c.data);
        CGraph target;
        try {
            file.ReadObject(target);
            ADD_FAILURE() << "no error";
        } catch (const CString& message) {
            EXPECT_EQ(message, CString(kBadStreamMessage));
        }
        EXPECT_EQ(file.mode, CMyFile::kModeIdle);
        EXPECT_EQ(file.GetDepth(), 0);
        EXPECT_EQ(file.GetCount(), 0);
        EXPECT_LE(target.nodes.count, 1);
    }
}

// A chunk that a short parent does not hold at all is empty (an older writer).
TEST(CMyFileMalformed, AbsentInnerChunkReadsAsEmpty)
{
    for (uint32_t stray : {0u, 1u, 3u}) {
        SCOPED_TRACE(stray);
        Bytes data = Words({4 + stray});
        data.resize(4 + stray, 0xCC);
        CMyFile file;
        LoadMemory(file, data);
        file.mode = CMyFile::kModeRead;
        file.BeginChunk();
        file.BeginChunk();
        int32_t v = 3;
        EXPECT_EQ(file.Serialize(v), 0);
        EXPECT_EQ(v, 3);
        file.EndChunk();
        file.EndChunk();
        EXPECT_EQ(file.GetPosition(), 4 + stray);
    }
}

} // namespace
