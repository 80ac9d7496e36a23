/*
 * Builds both registry scripts as text in memory, from lists of lines that JoinLines ends alike.
 * The install script takes its handler identifiers from HandlerPairFor and its command from
 * OpenCommandLine. Nothing is written to disk here.
 */
#include "install/registry_scripts.h"

namespace {

constexpr const char16_t* kLineEnd = u"\r\n";
constexpr const char16_t* kEditorHeader = u"Windows Registry Editor Version 5.00";

// The interface and class identifiers of the picture thumbnail handler, in the
// letter case the system writes them.
struct CHandlerPair {
    // Both identifiers are stored without braces; BuildInstallScript adds them.
    const char16_t* interfaceId;
    const char16_t* classId;
};

constexpr CHandlerPair kThumbnailProvider{u"e357fccd-a995-4576-b01f-234630154e96",
                                          u"C7657C4A-9F68-40fa-A4DF-96BC08EB3551"};
constexpr CHandlerPair kImageExtraction{u"BB2E617C-0920-11d1-9A0B-00C04FC2D6C1",
                                        u"3F30C968-480A-4C6C-862D-EFC0897BB84B"};

const CHandlerPair& HandlerPairFor(int systemMajorVersion)
{
    // Version 6 gets kThumbnailProvider; 5, and also 0 or a negative number, gets
    // kImageExtraction.
    return systemMajorVersion > 5 ? kThumbnailProvider : kImageExtraction;
}

// The open command's value: the program's quoted path, backslashes doubled.
CString OpenCommandLine(const CString& programPath)
{
    CString escaped = programPath;
    escaped.Replace(u"\\", u"\\\\");
    // The inner quotes are escaped too: the path C:\a b gives @="\"C:\\a b\"".
    return u"@=\"\\\"" + escaped + u"\\\"\"";
}

CString JoinLines(std::initializer_list<CString> lines)
{
    CString text;
    for (const CString& line : lines)
        text += line + kLineEnd;
    return text;
}

} // namespace

CString BuildInstallScript(const CString& programPath, int systemMajorVersion)
{
    const CHandlerPair& handler = HandlerPairFor(systemMajorVersion);
    return JoinLines({
        kEditorHeader,
        u"",
        u"[HKEY_CLASSES_ROOT\\.lumivor]",
        u"@=\".lumivor\"",
        u"\"PerceivedType\"=\"image\"",
        u"",
        u"[HKEY_CLASSES_ROOT\\.lumivor\\Shell\\open\\command]",
        OpenCommandLine(programPath),
        u"",
        FormatText(u"[HKEY_CLASSES_ROOT\\.lumivor\\ShellEx\\{%s}]", handler.interfaceId),
        FormatText(u"@=\"{%s}\"", handler.classId),
    });
}

CString BuildUninstallScript()
{
    // The minus after the bracket deletes the key with its subkeys, so the command and handler
    // entries go too.
    return JoinLines({kEditorHeader, u"", u"[-HKEY_CLASSES_ROOT\\.lumivor]"});
}
