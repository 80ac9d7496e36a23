// The calling thread's render jobs runner: a thread-local pointer.
#include "blocks/render_jobs.h"

namespace {

thread_local CRenderJobs* t_renderJobs = nullptr;

} // namespace

CRenderJobs* GetRenderJobs()
{
    return t_renderJobs;
}

void SetRenderJobs(CRenderJobs* jobs)
{
    t_renderJobs = jobs;
}
