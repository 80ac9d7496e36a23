// What the shop window's tests share: the widget application (offscreen
// unless the environment names a platform) and serving the GUI thread's
// events while waiting for a condition.
#pragma once

#include <QApplication>

#include "foundation/testing/wait_until.h"

inline bool EnsureApplication()
{
    if (QCoreApplication::instance() == nullptr) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "app_tests";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv); // kept to the end of the process
    }
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// Serves the window's events (closed windows deleted too) until the
// condition holds or the limit passes.
template <class Condition>
bool ServeUntil(Condition condition)
{
    return WaitUntil([&] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return condition();
    });
}
