#include "document/render/paint_thread.h"

CBackgroundThreadPaint::CBackgroundThreadPaint(CPaintSource& source) : m_source(source) {}

CBackgroundThreadPaint::~CBackgroundThreadPaint()
{
    Stop();
}

void CBackgroundThreadPaint::Pause()
{
    CBackgroundThreadBase::Pause();
}

bool CBackgroundThreadPaint::DrawTo(CPaintNormal& target, int32_t pictureOpacity, bool copyHitRecords)
{
    (void)target;
    (void)pictureOpacity;
    (void)copyHitRecords;
    return false;
}

void CBackgroundThreadPaint::FreeDisplayCopy() {}

void CBackgroundThreadPaint::Process(EUpdateUrgency urgency)
{
    (void)urgency;
}

void CBackgroundThreadPaint::AfterProcess(int32_t level)
{
    (void)level;
}
