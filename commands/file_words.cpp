// The file words: new, open, save, access, export and its options, and the
// product information.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"

namespace {

using namespace command_words;

bool ProductInformation(CDispatcher& d, const CCommandArgs& a)
{
    const std::vector<uint8_t> before = d.Target().ProductInformationBytes();
    d.Host().ShowProductInformationDialog();
    if (d.Target().ProductInformationBytes() == before)
        return false;
    d.Record(a.command);
    return true;
}

bool SetProductInformation(CDispatcher& d, const CCommandArgs& a)
{
    std::vector<CString> texts;
    for (int n = 1; n <= 7; ++n)
        texts.push_back(a.A(n));
    d.Target().SetProductInformationFromDialog(texts);
    return true;
}

// clang-format off
#define T (d.Target())

const CCommandWord kWords[] = {
    {u"file_new", u"", WORD_RUNS(T.OnFileNew()), kNo, kDoc},
    {u"file_open", u"", WORD_RUNS(T.OnFileOpen(CString(), CString())), kNo, kDoc},
    {u"file_save", u"", WORD_RUNS(T.OnFileSave()), kNo, kDoc},
    {u"file_save_as", u"", WORD_RUNS(T.OnFileSaveAs()), kNo, kDoc},
    {u"file_access_refresh", u"", WORD_RUNS(T.OnFileAccessRefresh()), kNo, kDoc},
    {u"file_export", u"", WORD_RUNS(T.OnFileExport()), kNo, kDoc},
    {u"file_export_with_tablecloth", u"B", WORD_RUNS(T.OnFileExportWithTablecloth(a.flags[0])), kNo, kDoc},
    {u"file_export_with_canvas", u"B", WORD_RUNS(T.OnFileExportWithCanvas(a.flags[0])), kNo, kDoc},
    {u"file_export_with_background_image", u"B", WORD_RUNS(T.OnFileExportWithBackgroundImage(a.flags[0])), kNo, kDoc},
    {u"file_export_size", u"IF", WORD_RUNS(T.OnFileExportSize(a.ints[0], a.urgency)), kNo, kDoc},
    {u"file_product_information", u"", ProductInformation, kOwn, kDocFree},
    {u"set_product_information", u"", SetProductInformation, kNo, kDoc},
};

#undef T
// clang-format on

} // namespace

std::span<const CCommandWord> FileWords()
{
    return kWords;
}
