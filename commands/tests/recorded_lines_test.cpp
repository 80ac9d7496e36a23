// Every command that the program records in the undo history has a readable
// line for the history list: the dispatcher's recording words and the block
// panels' setters, which record under their labels.
#include <gtest/gtest.h>

#include "blocks/panel/setter_table.h"
#include "commands/dispatcher.h"
#include "document/model/history_lines.h"

namespace {

bool HasLine(const CString& text)
{
    return DescribeHistoryText(text, {}).format != nullptr;
}

TEST(RecordedLines, EveryRecordingWordHasALine)
{
    for (const CString& word : CDispatcher::RecordingWords()) {
        // The setter family records under the setter's label (below).
        if (word.View().starts_with(u"this_call"))
            continue;
        EXPECT_TRUE(HasLine(word + u";0x1;0x2;1;1")) << ToUtf8(word).GetString();
    }
}

TEST(RecordedLines, EverySetterHasALine)
{
    for (const SSetter& setter : AllSetters())
        EXPECT_TRUE(HasLine(CString(setter.label) + u";0x1;0x2;0.5"))
            << ToUtf8(CString(setter.label)).GetString();
}

} // namespace
