// The names of the reply cache: every URL has one cache file, named after a
// 64-bit hash of its UTF-16 units. The client's cache and the curl runner's
// output use the same name, and our server's tests predict it.
#pragma once

#include <cstdint>

#include "platform/wide_string.h"

// The hash of a URL: for each UTF-16 unit u (the i-th, with a shift count s
// that grows by 2 for units of 256 and above, else by 1): t = u << (8 * (s % 8))
// (for a wide unit at shift 7 its high byte is also OR-ed in), then by i % 3
// h -= t, h += t or h ^= t. 64-bit wrapping arithmetic.
uint64_t UrlHash(const CString& url);

// "tmp%016llx.bin" of the URL's hash, e.g. "tmp000000000063619f.bin" for "abc".
CString CacheFileName(const CString& url);
