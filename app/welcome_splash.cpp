// The welcome splash (placeholder until it is drawn).
#include "app/welcome_splash.h"

void CWelcomeSplash::Show() {}
bool CWelcomeSplash::Exists()
{
    return false;
}
void CWelcomeSplash::Progress(const CString&) {}
bool CWelcomeSplash::CloseRequested()
{
    return false;
}
bool CWelcomeSplash::Close(int)
{
    return true;
}
