#include "install/desktop_entries.h"

#include <algorithm>
#include <iterator>

namespace {

// The key file's escapes of a string value.
struct CEscape {
    char16_t character;
    const char16_t* escaped;
};
constexpr CEscape kKeyFileEscapes[] = {{u'\\', u"\\\\"}, {u'\n', u"\\n"}, {u'\t', u"\\t"}, {u'\r', u"\\r"}};

// Escapes a value of a desktop entry (the key file's string rules).
CString EscapeKeyFileString(const CString& text)
{
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char16_t c = text[i];
        const auto* escape = std::find_if(std::begin(kKeyFileEscapes), std::end(kKeyFileEscapes),
                                          [c](const CEscape& e) { return e.character == c; });
        if (escape != std::end(kKeyFileEscapes))
            out += escape->escaped;
        else
            out += c;
    }
    return out;
}

// The Exec value that opens a document (%f) with the program. GLib looks for
// the first word of Exec as a file before it undoes the doubling of '%', so it
// would drop an entry whose program path holds a '%'; such a path is handed
// to /bin/sh as an argument instead, where every launcher undoes the doubling.
CString ExecValue(const CString& programPath)
{
    if (programPath.Find(u'%') < 0)
        return QuoteExecArgument(programPath) + u" %f";
    return u"/bin/sh -c " + QuoteExecArgument(u"exec \"$0\" \"$@\"") + u" " + QuoteExecArgument(programPath) +
           u" %f";
}

bool IsAbsolute(const char* path)
{
    return path != nullptr && path[0] == '/';
}

} // namespace

std::filesystem::path DataHomeFolder(const char* xdgDataHome, const char* home)
{
    // A relative XDG_DATA_HOME is invalid and ignored, as an unset one.
    if (IsAbsolute(xdgDataHome))
        return std::filesystem::path(xdgDataHome);
    if (IsAbsolute(home))
        return std::filesystem::path(home) / ".local" / "share";
    return {};
}

CString BuildMimePackage()
{
    return FormatText(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      u"<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                      u"  <!-- A document begins with a complete PNG image, a preview of the\n"
                      u"       picture, and the document data follow it: every document is a\n"
                      u"       PNG as well, so programs that show or thumbnail PNG can show it. -->\n"
                      u"  <mime-type type=\"%s\">\n"
                      u"    <comment>Lumivor picture</comment>\n"
                      u"    <sub-class-of type=\"image/png\"/>\n"
                      u"    <generic-icon name=\"image-x-generic\"/>\n"
                      u"    <glob pattern=\"*.lumivor\"/>\n"
                      u"  </mime-type>\n"
                      u"</mime-info>\n",
                      kDocumentMimeType);
}

CString BuildDesktopEntry(const CString& programPath)
{
    return FormatText(u"[Desktop Entry]\n"
                      u"Type=Application\n"
                      u"Name=Lumivor\n"
                      u"Exec=%s\n"
                      u"MimeType=%s;\n"
                      u"NoDisplay=true\n"
                      u"Terminal=false\n",
                      ExecValue(programPath), kDocumentMimeType);
}

CString QuoteExecArgument(const CString& argument)
{
    CString quoted = u"\"";
    for (int i = 0; i < argument.GetLength(); ++i) {
        const char16_t c = argument[i];
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            quoted += u'\\';
        else if (c == u'%')
            quoted += u'%';
        quoted += c;
    }
    quoted += u'"';
    return EscapeKeyFileString(quoted);
}
