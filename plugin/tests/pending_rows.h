// The texts of the core-to-shell rows that no page has taken yet, in row
// order: what a test's program sent to the pages when nothing reads them.
#pragma once

#include <string>
#include <vector>

#include "platform/wide_string.h"
#include "plugin/shell_section.h"

inline std::vector<std::string> PendingCoreToShellTexts()
{
    std::vector<std::string> texts;
    CShellSectionLock lock;
    for (int number = 0; number < kCoreToShellRowCount; ++number) {
        int capacity = 0;
        const char16_t* row = CoreToShellRow(g_shell_section, number, &capacity);
        if (RowIsPending(row))
            texts.push_back(ToUtf8Std(RowText(row, capacity)));
    }
    return texts;
}
