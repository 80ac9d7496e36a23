// The rows of the shop's advanced search form: each field of the search
// criteria adds its label, its "Any" box and, unless "Any" is set, its own
// controls to a widget page. The criteria themselves belong to the shop; it
// describes each field to this builder as a CSearchField.
//
// Used on the page's thread (inside a page's BuildPage).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/dictionary.h"
#include "platform/wide_string.h"

namespace NExplorer {

class CExplorer;
class CObject;

// One field of the search criteria as its form row shows it.
struct CSearchField {
    enum EKind { kText, kEnum, kRedefine, kDate, kFloat, kPrice };

    EKind kind = kText;
    // The field's key ("age_group"): it names the widgets and their commands.
    CString key;
    // The field does not restrict the search.
    bool any = true;
    CString text; // kText
    // kEnum and kRedefine: the English option texts, and the chosen values
    // (options, and for kRedefine also texts of the user's own).
    std::vector<CString> options;
    std::vector<CString> values;
    int64_t from = 0, to = 0; // kDate: seconds since 1970
    int32_t low = 0;          // kPrice
    int32_t high = -3;        // kPrice: -3 is no upper bound
    CString currency;         // kPrice: the 3-letter code
};

// The fields' labels are the dictionary's (foundation/text/dictionary.h).
using ::GetEnglishFieldLabel;
using ::GetFieldLabel;

// Adds the field's row at (x, y) to the page and to `widgets`, and moves y
// below it: 24 pixels for a field whose "Any" is set, 28 (and 24 for each
// further row of options) for one with its controls. A kFloat field adds
// nothing.
void BuildSearchControls(CExplorer& page, const CSearchField& field, int x, int& y,
                         std::vector<CObject*>& widgets);

} // namespace NExplorer
