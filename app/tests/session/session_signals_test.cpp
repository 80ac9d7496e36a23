// The program is ended by a signal in the middle of a painter's work: kill
// (SIGTERM), a closed terminal (SIGHUP) and Ctrl+C in it (SIGINT). Each time
// the unsaved picture is kept in the recovery file beside the settings, the
// program ends at once by that signal, and the next start offers the picture
// again. The last start declines the offer: the file is gone and the program
// starts with an empty picture.
#include "app/tests/session/session_fixture.h"

#include <csignal>

#include "foundation/testing/wait_until.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOfferPattern = "^Lumivor -- Recovered picture$";

class SessionSignalsTest : public SessionTest {
protected:
    // Waits for the offer and answers it with `keys`; false when it did not
    // come or did not go.
    bool AnswerTheOffer(const std::string& keys)
    {
        uint32_t box = 0;
        if (!WaitUntil([&] { return (box = FindShownWindow(kOfferPattern)) != 0; }, 30000))
            return false;
        Shoot("offer");
        for (int attempt = 0; attempt < 40; ++attempt) {
            Xdo({"windowfocus", std::to_string(box)});
            PressKeys(keys);
            if (WaitUntil([&] { return !IsViewable(box); }, 250))
                return true;
        }
        return false;
    }

    fs::path RecoveryFile() const { return m_program_folder / "Configure" / "Recovery.bin"; }
};

TEST_F(SessionSignalsTest, ATerminationSignalKeepsTheUnsavedPictureForTheNextStart)
{
    ASSERT_TRUE(StartProgram({}, std::string())) << "no main window with the tool panel";
    ASSERT_TRUE(PlaceHairBlock()) << "no block in the panel";
    const QImage placed = Export((m_folder / "placed.png").string());
    ASSERT_FALSE(placed.isNull()) << "no exported picture";

    const struct {
        const char* name;
        int signal;
    } endings[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    for (const auto& s : endings) {
        SCOPED_TRACE(s.name);
        const auto sent = SessionClock::now();
        ASSERT_EQ(kill(m_program.GetPid(), s.signal), 0);
        const int status = WaitForEnd(30000);
        Record(std::string(s.name) + " to the end", sent);
        ASSERT_NE(status, -1) << "the program still runs";
        EXPECT_EQ(status, 128 + s.signal) << "the program did not end by the signal";
        EXPECT_TRUE(fs::exists(RecoveryFile())) << "no recovery file";
        EXPECT_TRUE(NothingOfThisSectionRuns());

        // The next start offers the picture; Yes brings it back, unsaved.
        ASSERT_TRUE(StartProgram({}, std::string())) << "no main window after the signal";
        ASSERT_TRUE(AnswerTheOffer("alt+y")) << "no offer of the recovered picture";
        // The box goes first, the file right after it.
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(RecoveryFile()); }, 5000)) << "the offered file stays";
        EXPECT_TRUE(WaitUntil([&] { return WindowName(MainWindow()).ends_with(" *"); }, 20000))
            << "the recovered picture is not marked unsaved: " << WindowName(MainWindow());
        const QImage recovered = Export((m_folder / (std::string(s.name) + ".png")).string());
        EXPECT_LT(DifferingShare(placed, recovered, 2), 0.001) << "the recovered picture looks different";
        Shoot(std::string("recovered after ") + s.name);
    }

    // Declined: the file goes and the picture is a new one, which closes
    // without a question.
    ASSERT_EQ(kill(m_program.GetPid(), SIGTERM), 0);
    ASSERT_NE(WaitForEnd(30000), -1);
    ASSERT_TRUE(WaitUntil([] { return ProcessesOfThisSection().empty(); }, 20000));
    ASSERT_TRUE(StartProgram({}, std::string()));
    ASSERT_TRUE(AnswerTheOffer("alt+n")) << "no offer of the recovered picture";
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(RecoveryFile()); }, 5000)) << "the declined file stays";
    CloseAndExpectTheEnd();
}

} // namespace
