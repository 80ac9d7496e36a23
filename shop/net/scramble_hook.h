// CScrambleHook: what the transports ask of the request scrambler while their
// scramble flag is set. The shop's protocol implements it; the transports
// only call it, so tests can hand them one of their own.
#pragma once

#include <string>

#include "platform/wide_string.h"

class CScrambleHook {
public:
    // Scrambles the query of url in place and may change characters of the
    // User-Agent value inside requestText (the request template or the bare
    // User-Agent text, 8-bit).
    virtual void ScrambleRequest(std::string& requestText, CString& url) = 0;
    // The reply check: unscrambles the reply text in place when it carries the
    // seeds of the last scrambled request, else makes it the checksum error
    // text; then unescapes it.
    virtual void CheckReply(CString& text) = 0;

protected:
    ~CScrambleHook() = default;
};
