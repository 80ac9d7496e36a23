// The fixture of the painter's session tests: a private X server, a fresh
// program folder, the program started as the run script starts it (with a
// debugging port for its pages, used only to aim), and what a user checks
// afterwards: saved documents, exported pictures, the canvas on screen and a
// clean end.
//
// Screenshots of each step and the timings are left in session_artefacts/
// beside the test; timings are recorded only, never checked.
#pragma once

#include <sys/types.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/crash/tests/private_x_server.h"
#include "app/tests/session/session_driver.h"
#include "platform/process.h"

using SessionClock = std::chrono::steady_clock;

inline constexpr const char* kMainWindowPattern = "^Lumivor ";
inline constexpr const char* kSplashTitle = "Lumivor Welcome";
inline constexpr const char* kSaveDialogPattern = "^Save As$";
inline constexpr const char* kOpenDialogPattern = "^Open$";
// The title of the save question at close.
inline constexpr const char* kQuestionTitle = "^Save the file\\?$";
// The colour of a new solid block.
inline const QColor kSolidGrey(128, 128, 128);

// The selector of a panel icon by its picture.
std::string Icon(const std::string& image);
// Clicks the tool panel's icon whose caption is `label`.
bool ClickIconLabelled(CPageOnScreen& tool, const std::string& label);
// The selector of a message box's button by the answer it gives.
std::string AnswerButton(const std::string& answer);

// The types in a saved document, in the order of its block list; empty when
// it does not open.
std::vector<int32_t> BlockTypesIn(const std::string& path);

// The share of pixels of two pictures of one size that differ by more than
// `tolerance` in a channel; 1 when the sizes differ.
double DifferingShare(const QImage& a, const QImage& b, int tolerance);

class SessionTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the program as the run script does and waits for the main
    // window (titled `title` unless it is empty) and the tool panel; false
    // when they did not come.
    bool StartProgram(const std::vector<std::string>& arguments, const std::string& title);
    // The program's end and its exit code; -1 when it still runs after `ms`.
    int WaitForEnd(uint32_t ms);
    // The main window as it is now (its title follows the document).
    uint32_t MainWindow();
    // Closes the main window: the program ends with status 0 and leaves
    // nothing running.
    void CloseAndExpectTheEnd();

    // A screenshot kept as an artefact.
    void Shoot(const std::string& name);
    // Records the time since `begin` under `what`.
    void Record(const std::string& what, SessionClock::time_point begin);

    // The main window whose canvas CanvasPoint and CanvasPicture look at.
    virtual uint32_t CanvasFrame() { return MainWindow(); }
    // A point of the canvas at fractions of its width and height.
    void CanvasPoint(double fx, double fy, int& x, int& y);
    // What the screen shows of the canvas now.
    QImage CanvasPicture();
    // The canvas once it has stopped changing (the renders a change started
    // are done); null when it still changes after `ms`.
    QImage SettledCanvasPicture(uint32_t ms = 20000);
    // Keys on the canvas: the pointer rests over it, where the keys go.
    bool KeysOnCanvas(const std::string& keys);

    // Shows the panel tab (or group) of the icon `tab`, waiting until the
    // element `shown` is there.
    bool ShowTab(const std::string& tab, const std::string& shown);
    // Places a classic hair block in the middle of the canvas with the
    // add-block tab and a click; false when the panel shows no block.
    bool PlaceHairBlock();
    // The program has taken the click that places a new block: the panel no
    // longer asks for it.
    bool BlockPlaced();
    // Sets the picture's background image through the display tab, the
    // open dialog answered with `path`; false when the panel does not
    // offer to remove it afterwards.
    bool SetBackground(const std::string& path);
    // Ticks or clears the file tab's check box `id` and waits for the panel
    // the program rebuilt with it.
    bool SetExportOption(const std::string& id, bool on);

    // Picks the (first) block in the block tree and shows its properties,
    // waiting until the slider captioned `caption` shows a value.
    bool ShowTheBlock(const std::string& caption = "Density");
    // Waits until the slider captioned `caption` shows `value`.
    bool WaitForSliderValue(const std::string& caption, const std::string& value);

    // Clicks the file tab's icon, answers the file dialog with this path
    // and waits for the file.
    bool SaveThrough(const std::string& icon, const std::string& path, const std::string& timing);
    // Exports through the file tab and decodes the picture; the time the
    // file took is recorded under `timing`.
    QImage Export(const std::string& path, const std::string& timing = "export");

    CPrivateXServer m_server;
    std::filesystem::path m_folder;
    std::filesystem::path m_program_folder;
    std::filesystem::path m_artefacts;
    int m_port = 0;
    CChildProcess m_program;
    uint32_t m_frame = 0;
    bool m_splashSeen = false;
    std::unique_ptr<CPageOnScreen> m_tool;
    std::string m_timings;

private:
    void CopyProgramFolder();
    void WriteTimings();
};
