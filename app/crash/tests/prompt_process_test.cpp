/*
 * Checks the emergency prompt on both sides of its process boundary. CPromptProcess is mostly
 * given a small shell script in place of the prompt program, so a test can fix the exit code or
 * output and then read back the arguments the script received. The PromptProgramTest cases start
 * the real program instead, and the PromptDialogsTest cases build the Qt dialogs in the test
 * process and inspect them there. Ask blocks until the program ends, so tests that call Dismiss
 * run Ask on a second thread.
 */
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <ostream>
#include <string>

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/crash/prompt_dialogs.h"
#include "app/crash/prompt_process.h"
#include "app/crash/tests/emergency_doubles.h"
#include "foundation/testing/wait_until.h"
#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using EAnswer = CEmergencyPrompt::EAnswer;
using EKind = CEmergencyPrompt::EKind;

// A stand-in for the prompt program: a shell script that writes its
// arguments to a file and then runs `body`.
class CFakePromptProgram {
public:
    CFakePromptProgram(const std::string& name, const std::string& body)
        : m_folder(fs::path(::testing::TempDir()) / ("prompt_" + name))
    {
        fs::create_directories(m_folder);
        // The folder name is the same on every run, so a marker left by an earlier run would end a
        // wait for Started() before the new script has run.
        fs::remove(Started());
        const fs::path script = m_folder / "prompt.sh";
        // The arguments are written before the marker, so once Started() exists the arguments file
        // is complete. The stream is a temporary that closes at the end of this statement; a
        // script still open for writing could not be executed.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s|%s' \"$1\" \"$2\" \"$3\" > '"
                              << Arguments().string() << "'\n: > '" << Started().string() << "'\n"
                              << body << "\n";
        fs::permissions(script, fs::perms::owner_all);
        m_path = FromUtf8(script.string().c_str());
    }

    const CString& Path() const { return m_path; }
    fs::path Arguments() const { return m_folder / "arguments"; }
    fs::path Started() const { return m_folder / "started"; }
    std::string ReadArguments() const { return CFileDocument::ReadBack(Arguments().string()); }

private:
    fs::path m_folder;
    CString m_path;
};

struct CAskCase {
    const char* name;
    EKind kind;
    // Shell commands run after the marker is written; how they end the script decides the answer.
    const char* body;
    EAnswer answer;
};

// Failures name the case.
void PrintTo(const CAskCase& value, std::ostream* out)
{
    *out << value.name;
}

class PromptProcessAskTest : public ::testing::TestWithParam<CAskCase> {};

TEST_P(PromptProcessAskTest, AnswerComesFromTheExitCode)
{
    const CAskCase& ask = GetParam();
    CFakePromptProgram program(ask.name, ask.body);
    CPromptProcess prompt(program.Path());

    // Quotes, a line break, Chinese characters and a double space would show any splitting or
    // requoting of the arguments on their way to the program.
    EXPECT_EQ(prompt.Ask(ask.kind, u"Text \"quoted\"\r\n中文", u"Lumivor --  Caption"), ask.answer);

    const std::string kind = ask.kind == EKind::Question ? "question" : "information";
    // The program receives kind, caption, text, while Ask takes the text before the caption.
    EXPECT_EQ(program.ReadArguments(), kind + "|Lumivor --  Caption|Text \"quoted\"\r\n中文");
}

// For a question only exit code 6 means Yes; 7, any other code tried here and death by a signal
// all give No, so a broken prompt never passes for consent. An information box gives Ok however it
// ends. Each name also becomes part of a folder name and of the test name, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Answers, PromptProcessAskTest,
    ::testing::Values(CAskCase{"yes", EKind::Question, "exit 6", EAnswer::Yes},
                      CAskCase{"no", EKind::Question, "exit 7", EAnswer::No},
                      CAskCase{"question_broke_down", EKind::Question, "kill -SEGV $$", EAnswer::No},
                      CAskCase{"question_other_code", EKind::Question, "exit 0", EAnswer::No},
                      CAskCase{"ok", EKind::Information, "exit 1", EAnswer::Ok},
                      CAskCase{"information_broke_down", EKind::Information, "kill -SEGV $$", EAnswer::Ok}),
    [](const ::testing::TestParamInfo<CAskCase>& info) { return std::string(info.param.name); });

TEST(PromptProcessTest, MissingProgramAnswersNoAndCancels)
{
    // No process can start from this path, yet both calls must still return, with the refusing
    // result.
    CPromptProcess prompt(u"/nonexistent/lumivor_prompt");
    EXPECT_EQ(prompt.Ask(EKind::Question, u"text", u"caption"), EAnswer::No);
    CString chosen;
    EXPECT_FALSE(prompt.ChooseSavePath(u"/a/b.lumivor", &chosen));
}

// The UI thread closes the box on screen by its caption; another caption
// leaves it open.
TEST(PromptProcessTest, DismissEndsTheBoxWithThatCaptionOnly)
{
    // With exec the sleep takes over the shell's process, so ending that process leaves no child
    // behind. The sleep outlasts the 10 s wait below, so an answer within that time comes from
    // Dismiss.
    CFakePromptProgram program("dismiss", "exec sleep 30");
    CPromptProcess prompt(program.Path());
    auto answer =
        std::async(std::launch::async, [&] { return prompt.Ask(EKind::Question, u"text", u"mine"); });
    // Dismissing before the script runs would prove nothing about a box that is open.
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(program.Started()); }));

    prompt.Dismiss(u"another box");
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);

    prompt.Dismiss(u"mine");
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answer.get(), EAnswer::No);
}

struct CSaveAsCase {
    const char* name;
    const char* body;
    bool chosen;
    // Compared only when chosen is true, so the other cases leave it null.
    const char16_t* path;
};

// Failures name the case.
void PrintTo(const CSaveAsCase& value, std::ostream* out)
{
    *out << value.name;
}

class PromptProcessSaveAsTest : public ::testing::TestWithParam<CSaveAsCase> {};

TEST_P(PromptProcessSaveAsTest, ChosenNameComesFromTheMarkedLine)
{
    const CSaveAsCase& save = GetParam();
    CFakePromptProgram program(save.name, save.body);
    CPromptProcess prompt(program.Path());
    CString chosen;

    EXPECT_EQ(prompt.ChooseSavePath(u"/home/user/old name.lumivor", &chosen), save.chosen);

    // The script's printf fills a missing or empty third argument with nothing, hence the trailing
    // bar.
    EXPECT_EQ(program.ReadArguments(), "save-as|/home/user/old name.lumivor|");
    if (save.chosen) {
        EXPECT_EQ(chosen, save.path);
    }
}

// The path is whatever follows the marker on its line, spaces and non-ASCII characters included.
// Noise on standard error does not disturb it and the closing line end is optional. A marker with
// no name after it counts as a cancelled dialog.
INSTANTIATE_TEST_SUITE_P(
    Outputs, PromptProcessSaveAsTest,
    ::testing::Values(
        CSaveAsCase{"chosen", "echo 'lumivor-prompt-path:/tmp/new name'", true, u"/tmp/new name"},
        CSaveAsCase{"chosen_after_noise",
                    "echo 'font warning' >&2; echo 'lumivor-prompt-path:/tmp/画.lumivor'", true,
                    u"/tmp/画.lumivor"},
        CSaveAsCase{"chosen_without_line_end", "printf 'lumivor-prompt-path:/tmp/x'", true, u"/tmp/x"},
        CSaveAsCase{"cancelled", "exit 7", false, nullptr},
        CSaveAsCase{"empty_name", "echo 'lumivor-prompt-path:'", false, nullptr}),
    [](const ::testing::TestParamInfo<CSaveAsCase>& info) { return std::string(info.param.name); });

// The real prompt program starts, waits on its box and ends when dismissed.
TEST(PromptProgramTest, RealBoxWaitsUntilDismissedAsNo)
{
    CPromptProcess prompt(PromptProgramPath());
    auto answer =
        std::async(std::launch::async, [&] { return prompt.Ask(EKind::Question, u"text", u"caption"); });
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the box waits for an answer";
    // The box may not be up yet at the first Dismiss, so each poll dismisses again until Ask has
    // returned.
    EXPECT_TRUE(WaitUntil([&] {
        prompt.Dismiss(u"caption");
        return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
    EXPECT_EQ(answer.get(), EAnswer::No);
}

TEST(PromptProgramTest, UnknownCommandIsAUsageError)
{
    EXPECT_EQ(RunProcessAndWait({PromptProgramPath(), CString(u"bogus")}, 20000), kPromptExitUsage);
}

TEST(PromptDialogsTest, QuestionBoxAnswersYesOrNoAndShowsTheTextOnLines)
{
    for (const QMessageBox::StandardButton pressed : {QMessageBox::Yes, QMessageBox::No}) {
        const std::unique_ptr<QMessageBox> box =
            MakeEmergencyBox(true, "Caption", "First line\r\nsecond line");
        EXPECT_EQ(box->windowTitle(), "Caption");
        EXPECT_EQ(box->text(), "First line\nsecond line");
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        EXPECT_EQ(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(box->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        // exec() blocks in its own event loop, so the click is queued beforehand and delivered
        // once that loop runs.
        QTimer::singleShot(0, box.get(), [&] { box->button(pressed)->click(); });
        EXPECT_EQ(box->exec(), pressed);
    }
}

TEST(PromptDialogsTest, InformationBoxHasOnlyOk)
{
    const std::unique_ptr<QMessageBox> box =
        MakeEmergencyBox(false, "Error", "Software may be crashed. Exiting...");
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

TEST(PromptDialogsTest, SaveDialogProposesTheNameAndAsksBeforeOverwriting)
{
    const std::unique_ptr<QFileDialog> dialog = MakeEmergencySaveDialog("/tmp/portrait.lumivor");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    // The option is a negative one: false means the dialog does ask before overwriting.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog->nameFilters(), QStringList({"Lumivor files (*.lumivor)", "All (*.*)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), "Lumivor files (*.lumivor)");
}

} // namespace
