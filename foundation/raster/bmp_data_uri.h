// Pictures for the pages: a paint surface encoded as a 24-bit BMP file, and
// that file as a "data:image/bmp;base64," URI, the form in which the pages
// receive pictures (block and curve icons, halo pictures).
//
// Threads: any thread, for a surface no other thread writes meanwhile.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wide_string.h"

class CPaint;

// The surface's pixels as a 24-bit uncompressed BMP file: 14-byte file header,
// 40-byte information header (positive height: bottom-up rows; resolutions
// and palette counts 0), then the rows, bottom row first, blue, green, red.
// The size is that of the surface's pixel buffer; a row is padded with zero
// bytes to a multiple of 4 bytes, as the format wants, so a width that is not
// a multiple of 4 costs a few filler bytes a row. Empty for a surface without
// pixels or one too large for a BMP.
std::vector<uint8_t> EncodeBmp(const CPaint& surface);

// EncodeBmp's file in Base64 after "data:image/bmp;base64,". False, with out
// unchanged, when there is nothing to encode.
bool EncodeBmpAsDataUri(const CPaint& surface, CString& out);
