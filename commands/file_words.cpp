// The file words: new, open, save, access, export and its options, and the
// product information.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include "commands/dispatcher.h"
#include "document/file/file_commands.h"
#include "document/file/image_export.h"
#include "document/file/product_information.h"

namespace {

using namespace command_words;

// Finds out whether the dialog changed anything by comparing the record's bytes before and after
// it. Equal bytes return false and leave no history entry, so opening and closing the dialog
// without an edit adds nothing.
bool ProductInformation(CDispatcher& d, const CCommandArgs& a)
{
    // This has to be a copy taken before the dialog opens; a reference could change along with the
    // record and then always compare equal.
    const std::vector<uint8_t> before = d.Target().ProductInformation().RecordBytes();
    d.Host().ShowProductInformationDialog();
    if (d.Target().ProductInformation().RecordBytes() == before)
        return false;
    d.Record(a.command);
    return true;
}

// Makes no history entry itself; ProductInformation's comparison picks the change up when this
// runs while its dialog is open.
bool SetProductInformation(CDispatcher& d, const CCommandArgs& a)
{
    std::vector<CString> texts;
    // Field 0 is the word, so the texts start at 1. Seven entries are passed each time, which
    // keeps every text at its fixed position.
    for (int n = 1; n <= 7; ++n)
        texts.push_back(a.A(n));
    d.Target().ProductInformation().SetFromDialog(texts);
    return true;
}

// clang-format off
#define F (d.Target().Files())
#define X (d.Target().Export())

const CCommandWord kWords[] = {
    {u"file_new", u"", WORD_RUNS(F.OnFileNew()), kNo, kDoc},
    {u"file_open", u"", WORD_RUNS(F.OnFileOpen(CString(), CString())), kNo, kDoc},
    {u"file_save", u"", WORD_RUNS(F.OnFileSave(false)), kNo, kDoc},
    {u"file_save_as", u"", WORD_RUNS(F.OnFileSaveAs()), kNo, kDoc},
    {u"file_access_refresh", u"", WORD_RUNS(F.OnFileAccessRefresh()), kNo, kDoc},
    {u"file_export", u"", WORD_RUNS(X.ExportToFile()), kNo, kDoc},
    {u"file_export_with_tablecloth", u"B", WORD_RUNS(X.SetWithTablecloth(a.flags[0])), kNo, kDoc},
    {u"file_export_with_canvas", u"B", WORD_RUNS(X.SetWithCanvas(a.flags[0])), kNo, kDoc},
    {u"file_export_with_background_image", u"B", WORD_RUNS(X.SetWithBackgroundImage(a.flags[0])), kNo, kDoc},
    {u"file_export_size", u"IF", WORD_RUNS(X.SetSize(a.ints[0], a.urgency)), kNo, kDoc},
    {u"file_product_information", u"", ProductInformation, kOwn, kDocFree},
    {u"set_product_information", u"", SetProductInformation, kNo, kDoc},
};

#undef F
#undef X
// clang-format on

} // namespace

std::span<const CCommandWord> FileWords()
{
    return kWords;
}
