// The display and background words: zoom, aspect ratio, margin and canvas
// colours, and the background image.
//
// Threads: the rows run where the dispatcher runs them (dispatcher.h).
#include "commands/command_words.h"

#include <algorithm>
#include <cmath>

#include "commands/dispatcher.h"
#include "document/edit/display_commands.h"

namespace {

using namespace command_words;

// 127.5 gives 128: half away from zero, kept within a byte.
int32_t RateToByte(double rate)
{
    // The clamp comes before the rounding, so lround sees nothing outside 0 to 255: a rate of 1.2
    // gives 306 and is cut to 255, and a negative rate gives 0.
    return static_cast<int32_t>(std::lround(std::clamp(rate * 255.0, 0.0, 255.0)));
}

// Writes its own history entry, since the path becomes known only inside OnBackgroundSet: the
// entry is the command, a semicolon and that path. Its row is marked kOwn for this reason. When
// the call returns false, nothing is recorded.
bool BackgroundSet(CDispatcher& d, const CCommandArgs& a)
{
    CString path;
    if (!d.Target().Display().OnBackgroundSet(path))
        return false;
    d.Record(a.command + u";" + path);
    return true;
}

// clang-format off
#define V (d.Target().Display())

// The letters in the second column decide which arrays of a the handler may read, and each type
// counts from 0: "IIIIF" fills ints[0] to ints[3] and a.urgency. Change the letters and the
// handler together. The kIfFinal rows all take an F; background_to_top_rate takes one too but
// stays kNo.
const CCommandWord kWords[] = {
    {u"zoom_all", u"", WORD_RUNS(V.OnZoomAll(true)), kNo, kDoc},
    {u"zoom_selection", u"", WORD_RUNS(V.OnZoomAll(false)), kNo, kDoc},
    {u"zoom_file", u"", WORD_RUNS(V.OnZoomFile()), kNo, kDoc},
    {u"refresh", u"", WORD_RUNS(V.OnRefresh()), kNo, kDoc},
    {u"dislay_aspect_ratio", u"DF", WORD_REPORTS(V.OnDisplayAspectRatio(a.doubles[0], a.urgency)), kIfFinal, kDoc},
    {u"display_margin_color_1", u"IIIF", WORD_RUNS(V.OnDisplayMarginColor1(a.ints[0], a.ints[1], a.ints[2], a.urgency)), kIfFinal, kDoc},
    {u"display_margin_color_2", u"IIIF", WORD_RUNS(V.OnDisplayMarginColor2(a.ints[0], a.ints[1], a.ints[2], a.urgency)), kIfFinal, kDoc},
    {u"display_canvas_color", u"IIIIF", WORD_RUNS(V.OnDisplayCanvasColor(a.ints[0], a.ints[1], a.ints[2], a.ints[3], a.urgency)), kIfFinal, kDoc},
    {u"display_margin_canvas_color_default", u"", WORD_RUNS(V.OnDisplayMarginCanvasColorDefault()), kAlways, kDoc},
    {u"background_set", u"", BackgroundSet, kOwn, kDoc},
    {u"background_remove", u"", WORD_RUNS(V.OnBackgroundRemove()), kAlways, kDoc},
    {u"background_use_original_settings", u"", WORD_RUNS(V.OnBackgroundUseOriginalSettings()), kAlways, kDoc},
    {u"background_to_top_rate", u"DF", WORD_RUNS(V.OnBackgroundToTopRate(RateToByte(a.doubles[0]), a.urgency)), kNo, kDoc},
    {u"background_move_zoom", u"B", WORD_RUNS(V.OnBackgroundMoveZoom(a.flags[0])), kNo, kDoc},
    {u"background_forbidden", u"B", WORD_RUNS(V.OnBackgroundForbidden(a.flags[0])), kNo, kDoc},
    {u"background_toggle_to_foreground", u"", WORD_RUNS(V.OnBackgroundToggleToForeground()), kNo, kDoc},
    {u"background_toggle_to_background", u"", WORD_RUNS(V.OnBackgroundToggleToBackground()), kNo, kDoc},
};

#undef V
// clang-format on

} // namespace

// The span refers to the static table and takes its length from the array, so a new row needs no
// count changed.
std::span<const CCommandWord> DisplayWords()
{
    return kWords;
}
