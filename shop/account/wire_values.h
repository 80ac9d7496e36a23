// The small readings of the server's replies and the work id's texts that the
// account's handlers share (shop/account/account.cpp and publish.cpp): whether
// a reply was accepted, its payload, a field's leading integer, and the text
// of a document's work id as the server knows it.
//
// Threads: plain functions on values; any thread.
#pragma once

#include <array>
#include <cstdint>

#include "platform/wide_string.h"

// The reply begins with "OK".
bool IsAccepted(const CString& reply);
// The payload of an accepted reply: all after "OK" and its separator.
CString PayloadOf(const CString& reply);
// The integer at the start of a reply field: optional white space and sign,
// then digits up to the first other character; 0 without digits, saturated.
int32_t FieldInt(const CString& text);

// The work id as a GUID text ("{...}" form the server keys products by).
CString WorkIdText(const std::array<uint8_t, 16>& workId);
// A document never published has the zero work id.
bool IsZeroId(const std::array<uint8_t, 16>& workId);
