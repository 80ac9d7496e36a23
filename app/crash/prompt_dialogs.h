// The windows of the prompt program (lumivor_prompt, see prompt_process.h):
// the emergency message boxes and the emergency Save As dialog, and the
// program's body that reads its command line, shows one of them and answers
// through its exit code and standard output.
//
// GUI thread of the prompt program only (a QApplication must exist).
#pragma once

#include <memory>

class QFileDialog;
class QMessageBox;
class QString;

// A box that stays above every other window and has no owner: a question
// (question icon, Yes and No, No the default) or an information (information
// icon, OK). A "\r\n" in the text is shown as one line break.
std::unique_ptr<QMessageBox> MakeEmergencyBox(bool question, const QString& caption, const QString& text);

// The Save As dialog for the emergency save: filters "Lumivor files"
// (*.lumivor, selected) and "All" (*.*), `initialName` proposed, no initial
// folder of its own, asks before overwriting a file.
std::unique_ptr<QFileDialog> MakeEmergencySaveDialog(const QString& initialName);

// The prompt program's main after its QApplication is built: argv as the
// command line. Returns the exit code.
int RunPromptCommand(int argc, char** argv);
