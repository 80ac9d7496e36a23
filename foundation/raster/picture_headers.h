// Picture headers: the width and height a picture declares, read from the
// header of the formats FreeImage cannot size without decoding them (DDS, SGI,
// JPEG 2000 code streams and files, PICT, IFF, MNG, WBMP and KOALA), so that a
// picture over the load limit is refused before a pixel is decoded.
//
// Each reader reads only the few bytes it needs through CPictureBytes and
// checks every offset and length against the picture's size: a truncated or
// hostile header gives no size, never a read out of bounds. A reader follows
// the header as the decoder does and gives the size the decoder allocates;
// where the decoder allocates from more than one declared size (an MNG's frame
// and its first image, a JPEG 2000 file's header box and its code stream, a
// PICT's frame and its pixel map, every bitmap header of an IFF), the largest
// width and the largest height. A header the decoder would read differently
// from its format's rules, or structures the reader does not know, give no size.
//
// Readers keep no state; the byte sources are read-only. Any thread.
#pragma once

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <optional>

// Bytes of a picture read at any offset.
class CPictureBytes {
public:
    virtual ~CPictureBytes() = default;
    virtual uint64_t Size() const = 0;
    // Copies count bytes from offset; false when they are not all there.
    virtual bool Read(uint64_t offset, void* out, size_t count) const = 0;
};

// Bytes in memory, not owned.
class CMemoryBytes final : public CPictureBytes {
public:
    CMemoryBytes(const uint8_t* data, size_t size) : data(data), size(size) {}
    uint64_t Size() const override { return size; }
    bool Read(uint64_t offset, void* out, size_t count) const override;

private:
    const uint8_t* data;
    size_t size;
};

// The bytes of a file, by its UTF-8 path; a file that does not open has none.
class CFileBytes final : public CPictureBytes {
public:
    explicit CFileBytes(const char* path);
    ~CFileBytes() override;
    CFileBytes(const CFileBytes&) = delete;
    CFileBytes& operator=(const CFileBytes&) = delete;
    uint64_t Size() const override { return size; }
    bool Read(uint64_t offset, void* out, size_t count) const override;

private:
    int descriptor = -1;
    uint64_t size = 0;
};

struct CPictureSize {
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const CPictureSize&) const = default;
};

// The size a picture in `format` declares in its header; nothing for a format
// without a reader here, or a header that does not give it.
std::optional<CPictureSize> ReadDeclaredSize(FREE_IMAGE_FORMAT format, const CPictureBytes& bytes);
