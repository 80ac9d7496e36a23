#pragma once
// A record written into a memory stream and read back from bytes with the stream's
// three-pass load, for the tests of the stored records.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/stream/object_stream.h"

// The bytes that `record.Archive` writes into a fresh memory stream.
template <class T>
std::vector<unsigned char> WriteToMemory(T& record)
{
    CMyFile file;
    EXPECT_TRUE(file.Open(u"", CMyFile::kOpenMemory));
    file.mode = CMyFile::kModeWrite;
    record.Archive(file);
    return std::vector<unsigned char>(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// Loads `record` from `bytes` (ReadObject; its bad-file exception goes on to the caller).
template <class T>
void ReadFromMemory(T& record, const std::vector<unsigned char>& bytes)
{
    CMyFile file;
    ASSERT_TRUE(file.Open(u"", CMyFile::kOpenMemory));
    file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToBegin();
    file.ReadObject(record);
}
