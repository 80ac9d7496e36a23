// Every word of the table fed with stale ids, ids of the wrong kind, garbage,
// empty and overlong fields: nothing crashes, and no operation ever gets an
// object of another kind than it takes (the recording double names such a
// pointer "WRONG"). The same texts then run against a real document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocks/testing/test_document.h"
#include "commands/dispatcher.h"
#include "commands/document_command_target.h"
#include "commands/tests/command_doubles.h"
#include "document/model/tests/document_doubles.h"

namespace {

// Argument texts for one word: each is appended after "word;".
std::vector<CString> BadArguments(const std::vector<CString>& idsOfEachKind)
{
    std::vector<CString> arguments = {
        u"",
        u";;;;;;;;;;",
        u"zz;%;%u;0x;-;1e999;nan;inf;;",
        u"0x;0xG;0x-1;0x100000000;0xFFFFFFFFFFFFFFFF;99999999999999999999;-99999999999999999999",
        u"0x19;0x29;0x39;0x49;0x19;0x29;0x39;0x49;0x19",
        u"0x0;0x0;0x0;0x0;0x0;0x0;0x0;0x0;0x0",
    };
    // Every field the id of one kind, for each kind: every object field of
    // another kind is wrong.
    for (const CString& id : idsOfEachKind) {
        CString text;
        for (int i = 0; i < 9; ++i)
            text += id + u";1;";
        arguments.push_back(text);
        arguments.push_back(id + u";" + id + u";" + id + u";1;1;1;1;1;1;1");
    }
    // Fields longer than a whole channel row (10239 characters) can carry.
    const CString longDigits(u'9', 12000);
    const CString longText(u'%', 12000);
    arguments.push_back(longDigits + u";" + longDigits + u";" + longText + u";" + longDigits);
    CString many;
    for (int i = 0; i < 3000; ++i)
        many += u"0x11;";
    arguments.push_back(many);
    return arguments;
}

// Dispatches every word bare, with "#", and with each bad argument text.
template <class Check>
void FeedEveryWord(CDispatcher& dispatcher, const std::vector<CString>& ids, const Check& check)
{
    const std::vector<CString> arguments = BadArguments(ids);
    for (const CString& word : CDispatcher::Words()) {
        dispatcher.DispatchShellCommand(word);
        dispatcher.DispatchShellCommand(u"#" + word);
        check();
        for (const CString& argument : arguments) {
            dispatcher.DispatchShellCommand(word + u";" + argument);
            check();
        }
    }
}

TEST(DispatcherRobustness, NoWordPassesAnObjectOfAnotherKind)
{
    CCallLog log;
    CRecordingTarget target(log);
    CRecordingHost host(log);
    host.siteAddress = u"http://shop.example/";
    CDispatcher dispatcher(target, host);
    FeedEveryWord(dispatcher, {u"0x11", u"0x21", u"0x31", u"0x41"}, [&] {
        for (const std::string& call : log)
            ASSERT_EQ(call.find("WRONG"), std::string::npos) << call;
        log.clear();
        target.refused.clear();
    });
}

// The same texts against a real document with live blocks, curves, points and
// tree items, and with ids of objects that have left it.
class DispatcherOnDocument : public DocumentTest {};

TEST_F(DispatcherOnDocument, BadTextsNeverCrash)
{
    CLumivor& doc = MakeDocumentWithFakeWorkers();
    CBlock* block = doc.AddNew(BlockTypeSolid);
    CCurve* curve = AddCurve(*block, {{0.1, 0.1}, {0.6, 0.1}, {0.6, 0.6}});
    CCurvePoint* point = curve->points.head;
    CTreeItem* item = doc.Tree().FindOrAddBlockItem(block);
    CBlock* gone = doc.AddNew(BlockTypeSolid);
    AddCurve(*gone, {{0.2, 0.2}, {0.7, 0.2}, {0.7, 0.7}});
    const CString goneId = IdText(gone);
    const CString goneCurveId = IdText(gone->head);
    doc.DeleteBlock(gone);

    CCallLog log;
    CRecordingHost host(log);
    CDocumentCommandTarget target(doc);
    CDispatcher dispatcher(target, host);
    // Each dropped command writes a log line; they are not this test's output.
    testing::internal::CaptureStderr();
    FeedEveryWord(dispatcher,
                  {IdText(block), IdText(curve), IdText(point), IdText(item), goneId, goneCurveId}, [] {});
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_FALSE(doc.LastRefused().IsEmpty());
}

} // namespace
