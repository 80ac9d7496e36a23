// The prompt program: shows one emergency box or the emergency Save As
// dialog for the main program and answers through its exit code and standard
// output (see app/crash/prompt_process.h). Qt's own messages are dropped so
// that the standard output carries the answer only.
#include <QApplication>

#include "app/crash/prompt_dialogs.h"

namespace {

void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(DropMessage);
    QApplication application(argc, argv);
    return RunPromptCommand(argc, argv);
}
