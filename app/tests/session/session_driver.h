// What a session test does as the user: it finds the program's windows on
// the private X server, clicks, drags and types with xdotool, reads where the
// "tool" and "dialog" pages put their controls through the browser's
// debugging connection (only to aim; every input is a real X event), takes
// screenshots and lists the processes the program left. A click or a drag
// waits until the page has seen the pointer over its control, and a drag
// until the page has taken the press and the release, so that a page still
// busy with a new panel is not mistaken for a program that ignores the user.
//
// All of it runs on the test's thread, one child process at a time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QImage>

#include "host/tests/page_debugger.h"

// A window's place on the screen.
struct CScreenBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What a program wrote to stdout, waiting at most 20 s.
std::string CommandOutput(const std::vector<std::string>& arguments);

// Runs xdotool with these arguments; true when it succeeded.
bool Xdo(const std::vector<std::string>& arguments);

// Where a window is on the screen (all -1 when it has gone), and whether it
// is shown; read over Xlib (session_screen.cpp), as the screen's pixels are.
CScreenBox WindowBox(uint32_t window);
bool IsViewable(uint32_t window);
// What the screen shows in the box (clipped to the screen), opaque; a null
// image when the server cannot be read.
QImage ScreenArea(const CScreenBox& box);
// The window's title; empty when the window has gone.
std::string WindowName(uint32_t window);

// The shown windows whose title matches the pattern (a regular expression).
std::vector<uint32_t> ShownWindows(const std::string& pattern);

// The first shown window whose title matches `pattern` but is not `except`; 0
// when there is none.
uint32_t FindShownWindow(const std::string& pattern, const std::string& except = std::string());

// The pointer to a point of the screen, and a click there with a button
// (1 left, 3 right).
bool MoveTo(int x, int y);
bool ClickAt(int x, int y, int button = 1);
// Moves the held pointer from one point to the other in steps, at a hand's
// pace.
bool MoveInSteps(int fromX, int fromY, int toX, int toY);
// A press at one point, moves in steps and a release at the other.
bool DragFromTo(int fromX, int fromY, int toX, int toY);

// Keys to the window with the keyboard focus ("ctrl+z", "Return").
bool PressKeys(const std::string& keys);
// Focuses the window, clears its text field and types the text, then Return
// until the window has gone (at most four times); false when it stays.
bool TypeIntoDialog(uint32_t window, const std::string& text);

// A picture of the whole screen.
bool TakeScreenshot(const std::string& path);

// The processes other than this one and the X server that run with this
// test's shared section.
std::vector<pid_t> ProcessesOfThisSection();
// Success once none of them runs, within `ms`; a failure names those left.
testing::AssertionResult NothingOfThisSectionRuns(uint32_t ms = 20000);

// One page of the page host shown in a window of the program: finds its
// controls and clicks them with the real pointer.
class CPageOnScreen {
public:
    // Connects to the page whose address holds `page` ("interface.htm").
    bool Connect(int port, const std::string& page);
    // The X window the page is shown in.
    void SetWindow(uint32_t window) { m_window = window; }

    bool Has(const std::string& selector);
    bool WaitFor(const std::string& selector, uint32_t ms = 20000);
    // The page's visible text holds `text`.
    bool Shows(const std::string& text);
    bool WaitForText(const std::string& text, uint32_t ms = 20000);

    // The screen point of an element, at `dx` of its width from its centre.
    bool ScreenPoint(const std::string& selector, double dx, int& x, int& y);
    // Clicks once the page has seen the pointer over the element.
    bool Click(const std::string& selector, int button = 1);
    // Waits for the element, then clicks it.
    bool WaitAndClick(const std::string& selector, uint32_t ms = 20000);

    // The value shown beside the slider captioned `caption`; empty when
    // there is none.
    std::string SliderValue(const std::string& caption);
    // Drags the knob of the slider captioned `caption` to `fraction` of its
    // track and releases it; the slider's panel is marked as the old one.
    // The pointer is aimed again until the page reports it over the knob,
    // and a press the page did not take is made again; a drag the page
    // dropped after it took the press fails with what went wrong.
    testing::AssertionResult DragSlider(const std::string& caption, double fraction);
    // When the last drag's button was let go: the moment the user releases,
    // before the page is asked whether it took the release.
    std::chrono::steady_clock::time_point LastRelease() const { return m_lastRelease; }
    // Marks the controls of the panel shown now as the old ones.
    void MarkPanel();
    // The page shows a panel built after the last DragSlider or MarkPanel,
    // and no newer one has come for a second (a panel that waited for the
    // end of a drag may come just before the one of the released value).
    bool WaitForNewPanel(uint32_t ms = 20000);
    // Waits until the panel has not been rebuilt for `quietMs`.
    bool WaitForQuietPanel(uint32_t quietMs = 1500);

    std::string Evaluate(const std::string& expression) { return m_debugger.Evaluate(expression); }

private:
    // The knob of the slider to drag and its inner track, in screen pixels.
    struct CSliderAim {
        int knobX = 0;
        int knobY = 0;
        int left = 0;
        int width = 0;
    };

    // Scrolls the slider into view, marks it as the one to drag and
    // measures it once its place no longer changes.
    bool AimAtSlider(const std::string& caption, CSliderAim& aim);
    // Puts the pointer on a screen point and waits until the page has seen
    // it there, over an element `e` for which the script `test` holds.
    bool PointAt(int x, int y, const std::string& test);
    // The marked slider's state: "held" or "free", with " detached" once
    // the page has replaced it; "none" without one.
    std::string DragState();
    // Waits until the marked slider's state begins with `state`.
    bool WaitForDragState(const std::string& state, uint32_t ms);
    // One press, drag and release; an empty text when the page took the
    // whole drag, else what went wrong. `retry` tells whether a new aim
    // may mend it.
    std::string TryDrag(const std::string& caption, double fraction, bool& retry);

    page_debugger::CPageDebugger m_debugger;
    uint32_t m_window = 0;
    std::chrono::steady_clock::time_point m_lastRelease;
};
