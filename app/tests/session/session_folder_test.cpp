// The program folder a session starts from holds what the program reads
// beside itself: without the small pictures the shop's check boxes and
// radios draw as black squares and the canvas lacks its centre markers.
#include <filesystem>

#include "app/tests/session/session_fixture.h"
#include "platform/program_folder.h"

namespace {

namespace fs = std::filesystem;

using SessionFolderTest = SessionTest;

TEST_F(SessionFolderTest, TheProgramFolderHoldsTheDataTheProgramReads)
{
    for (const char* file :
         {"www/interface.htm", "small_control/checkbox_true.bmp", "small_control/radio_false.png",
          "small_control/drop_list_button.bmp", "small_control/zoom.bmp", "small_control/rotate.bmp"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(fs::exists(ProgramFolder() / file)) << "the build makes it";
        EXPECT_TRUE(fs::exists(m_program_folder / file));
    }
    EXPECT_FALSE(fs::is_empty(m_program_folder / "ClassicBlock"));
}

} // namespace
