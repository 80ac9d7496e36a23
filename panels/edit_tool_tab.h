// The edit tool tab's question that the canvas keyboard asks too: which of
// the point and block tools make sense for the document's curves.
//
// Threads: whoever reads the document (the panel build, or the
// user-interface thread).
#pragma once

class CPanelView;

// The point tools the document's curves allow.
struct CPointEditFlags {
    // Some curve has enough points to make a shape: at least 2 while it
    // counts as open, at least 3 when it is a closed outline. Both the block
    // tool (delete block) and the insert tool need such a curve.
    bool blockTool = false;
    bool insertTool = false;
    // Some curve holds at least one point.
    bool pointTool = false;
};

CPointEditFlags GetPointEditFlags(const CPanelView& document);
