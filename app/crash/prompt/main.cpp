// The prompt program: shows one emergency box or the emergency Save As
// dialog for the main program and answers through its exit code and standard
// output (see app/crash/prompt_process.h). Qt's own messages are dropped so
// that the standard output carries the answer only. The program ends with
// the thread that started it, so no box outlives a main program that ended
// (the fatal path ends it while a hang's box may still be open). Qt's own
// texts (the buttons, the Save As dialog) are in the language the painter
// chose, read from the settings beside the program.
#include <QApplication>

#include <csignal>

#include <sys/prctl.h>

#include "app/crash/prompt_dialogs.h"
#include "app/qt_translation.h"
#include "foundation/stream/settings.h"
#include "foundation/text/dictionary.h"

namespace {

void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    qInstallMessageHandler(DropMessage);
    QApplication application(argc, argv);
    CString code;
    if (LoadLanguage(code))
        SelectLanguageByCode(code);
    CQtTranslation translation;
    translation.Select(GetDictionary().GetLanguage());
    return RunPromptCommand(argc, argv);
}
