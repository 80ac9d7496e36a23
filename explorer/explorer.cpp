/*
 * Runs a widget page: texts from the ring, either user events or widget commands, reach the
 * widgets or the page class through HandleCommand, and a redraw copies the changed part of the
 * picture to the window. Idle steps drive the image downloads through ProcessJobs. The jobs, the
 * focus and the redraw target hold raw pointers into m_objects, so jobs have to go before their
 * image does, and Forget clears the other pointers. Draw notes in m_drawn what it painted and
 * Present copies just that, so Present has to follow Draw.
 */
#include "explorer/explorer.h"

#include <algorithm>

#include "foundation/maths/rectangle.h"
#include "foundation/stream/object_stream.h"
#include "platform/clock.h"
#include "platform/format.h"

namespace NExplorer {

const char16_t* CHostCommand::GetWord() const
{
    switch (kind) {
    case EHostCommand::SetEditPosition:
        return u"SetEditPosition";
    case EHostCommand::GetEditText:
        return u"GetEditText";
    case EHostCommand::HideEdit:
        return u"HideEdit";
    case EHostCommand::SetListPosition:
        return u"SetListPosition";
    case EHostCommand::HideList:
        return u"HideList";
    case EHostCommand::SetDatePosition:
        return u"SetDatePosition";
    case EHostCommand::HideDate:
        return u"HideDate";
    case EHostCommand::UpdateScrollSize:
        // The one word that differs from its enumerator's name.
        return u"OnUpdateScrollSize";
    }
    return u"";
}

void CHostCall::Finish()
{
    {
        // Wait tests the flag under the same mutex, so the change cannot slip in between its test
        // and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
}

bool CHostCall::IsAbandoned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_abandoned;
}

CExplorer::CExplorer(IExplorerHost* host, IImageFetch* fetch) : m_host(host), m_fetch(fetch) {}

CExplorer::~CExplorer()
{
    // The ring's thread reaches the widgets: it ends before they go.
    Stop();
    ClearPage();
}

CImage* CExplorer::NewImage()
{
    // The job reads the image's source only when its transfer starts, so the caller can still fill
    // in the widget after this returns.
    CImage* image = AddImage();
    QueueJob(image);
    return image;
}

CObject* CExplorer::AddWidget(std::unique_ptr<CObject> widget)
{
    m_objects.push_back(std::move(widget));
    return m_objects.back().get();
}

CExplorer::CJob& CExplorer::QueueJob(CImage* image)
{
    // The reference stays good while jobs are added or other jobs leave the front, but not after
    // an erase in the middle of the deque.
    CJob& job = m_jobs.emplace_back();
    job.image = image;
    return job;
}

CObject* CExplorer::FindObject(const CString& name) const
{
    for (const auto& widget : m_objects)
        if (widget->name == name)
            return widget.get();
    return nullptr;
}

void CExplorer::DeleteObject(CObject* widget)
{
    if (widget == nullptr)
        return;
    if (widget->type == kTypeImage) {
        // Only the front job can have been started, so the transfer is cancelled just when it
        // belongs to this image; another image's download goes on.
        const bool running = !m_jobs.empty() && m_jobs.front().image == widget && m_jobs.front().started;
        if (running && m_fetch != nullptr)
            m_fetch->Cancel();
        std::erase_if(m_jobs, [widget](const CJob& job) { return job.image == widget; });
    }
    std::erase_if(m_objects,
                  [widget](const std::unique_ptr<CObject>& owned) { return owned.get() == widget; });
}

void CExplorer::Forget(const CObject* widget)
{
    if (m_focus == widget)
        m_focus = nullptr;
    if (m_redrawTarget == widget)
        m_redrawTarget = nullptr;
    if (m_previousFocus == widget)
        m_previousFocus = nullptr;
}

void CExplorer::SetFocusObject(CObject* widget)
{
    // Both handlers run while m_focus still names the old widget, and they run even when the
    // widget already has the focus. Null just drops the focus.
    if (m_focus != nullptr)
        m_focus->LoseFocus();
    if (widget != nullptr)
        widget->GainFocus();
    m_focus = widget;
}

void CExplorer::RedrawObject(CObject* widget)
{
    if (m_drawingSuspended) {
        // Only the wish to redraw is kept, not the widget. Resuming draws nothing by itself;
        // whoever resumes can ask IsRedrawPending.
        m_redrawPending = true;
        return;
    }
    m_redrawTarget = widget;
    PrepareDraw();
    Draw();
    Present();
    // Without this reset a later Draw that is not started from here would paint this widget alone.
    m_redrawTarget = nullptr;
}

void CExplorer::RedrawPage()
{
    RedrawObject(nullptr);
}

void CExplorer::RemoveFinishedJobs()
{
    std::erase_if(m_jobs, [](const CJob& job) { return job.image->state == CImage::kLoaded; });
}

void CExplorer::RemoveImageJobs(CImage* image)
{
    const auto job =
        std::find_if(m_jobs.begin(), m_jobs.end(), [image](const CJob& j) { return j.image == image; });
    if (job != m_jobs.end())
        m_jobs.erase(job);
}

bool CExplorer::SendHostCommand(CHostCommand& command)
{
    if (m_host == nullptr || !IsRunning())
        return false;
    // The window gets a shared copy, so it can still finish the call after this function has given
    // up and the caller's command is gone. The caller's command changes only on success.
    const auto call = std::make_shared<CHostCall>(command);
    m_host->RunHostCommand(call);
    if (!call->Wait([this] { return !IsRunning(); }))
        return false;
    command = call->Result();
    return true;
}

bool CExplorer::SendHostCommand(EHostCommand kind)
{
    CHostCommand command;
    command.kind = kind;
    return SendHostCommand(command);
}

CString CExplorer::GetCurrencyName(const CString& code) const
{
    return m_currencyNamer ? m_currencyNamer(code) : code;
}

void CExplorer::SetBackdropColour(const CRgba& colour)
{
    // All four channels go into one atomic value, so another thread cannot read a half-changed
    // colour. Red 0x12, green 0x34, blue 0x56 and alpha 0xFF give 0xFF563412.
    m_backdrop = uint32_t{colour.red} | uint32_t{colour.green} << 8 | uint32_t{colour.blue} << 16 |
                 uint32_t{colour.alpha} << 24;
}

CRgba CExplorer::GetBackdropColour() const
{
    const uint32_t packed = m_backdrop.load();
    return CRgba{static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8),
                 static_cast<uint8_t>(packed >> 16), static_cast<uint8_t>(packed >> 24)};
}

void CExplorer::ImageLoaded(CImage&) {}

void CExplorer::Draw()
{
    CObject* target = m_redrawTarget;
    // A hidden widget, or one that leaves part of its rectangle unpainted, needs what lies beneath
    // it drawn again, so it falls through to the whole page.
    if (target != nullptr && target->visible && target->CoversItsRectangle()) {
        target->DrawWidget();
        m_drawn[0] = target->x, m_drawn[1] = target->y, m_drawn[2] = target->width,
        m_drawn[3] = target->height;
        return;
    }
    SetColor(255, 255, 255, 255);
    FillRect(CRectangle{0, 0, width - 1, height - 1});
    for (const auto& widget : m_objects)
        widget->DrawWidget();
    m_drawn[0] = 0, m_drawn[1] = 0, m_drawn[2] = width, m_drawn[3] = height;
}

void CExplorer::Present()
{
    if (m_host == nullptr || !HasPixels())
        return;
    // The drawn part, clipped to the page, as an upright copy.
    const int left = std::clamp(m_drawn[0], 0, width), top = std::clamp(m_drawn[1], 0, height);
    // A widget at x -10 with width 50 gives left 0 and right 40; one wholly outside the page gives
    // an empty range and nothing is sent.
    const int right = std::clamp(m_drawn[0] + m_drawn[2], 0, width);
    const int bottom = std::clamp(m_drawn[1] + m_drawn[3], 0, height);
    if (right <= left || bottom <= top)
        return;
    QImage part(right - left, bottom - top, QImage::Format_BGR888);
    const uint8_t* pixels = GetPixels();
    for (int row = top; row < bottom; ++row) {
        // The buffer holds its rows bottom up, three bytes a pixel, with the stride counted in
        // pixels. With a buffer height of 600 and a stride of 800, row 10 from column 20 starts at
        // (589 * 800 + 20) * 3 = 1413660.
        const uint8_t* source =
            pixels + (static_cast<size_t>(GetBufferHeight() - 1 - row) * GetStride() + left) * 3;
        // Copied row by row because QImage pads its lines to four bytes.
        std::copy_n(source, static_cast<size_t>(right - left) * 3, part.scanLine(row - top));
    }
    m_host->PresentPicture(part, left, top, width, height);
}

void CExplorer::ClearPage()
{
    // The focus is dropped without LoseFocus, since the widgets are about to be destroyed.
    m_focus = nullptr;
    m_previousFocus = nullptr;
    m_redrawTarget = nullptr;
    m_jobs.clear();
    m_objects.clear();
}

void CExplorer::RebuildPage()
{
    if (m_fetch != nullptr)
        m_fetch->Cancel();
    ClearPage();
    BuildPage();
    RemoveFinishedJobs();
    // Draws directly rather than through RedrawPage, so a rebuilt page appears even while drawing
    // is suspended.
    PrepareDraw();
    Draw();
    Present();
}

void CExplorer::BuildPage()
{
    AddText();
}

void CExplorer::HitClick(int x, int y)
{
    // The old focus is kept in a member, not a local, so that Forget can clear it if a handler
    // destroys that widget. While the focus handlers run, the page has no focus.
    m_previousFocus = m_focus;
    m_focus = nullptr;
    CObject* hit = nullptr;
    for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) {
        if ((*it)->visible && (*it)->Contains(x, y)) {
            hit = it->get();
            break;
        }
    }
    if (hit != nullptr) {
        if (hit != m_previousFocus) {
            if (m_previousFocus != nullptr)
                m_previousFocus->LoseFocus();
            hit->GainFocus();
        }
        // Set before Click, so that the handler sees the new focus and may move it or delete the
        // widget.
        m_focus = hit;
        hit->Click(x, y);
    } else if (m_previousFocus != nullptr) {
        m_previousFocus->LoseFocus();
    }
    m_previousFocus = nullptr;
}

void CExplorer::TrackHover(int x, int y)
{
    // Each visible widget under the point counts as hovered, not just the topmost, and the last
    // one in the list decides the cursor. Over no widget the cursor stays as it was.
    int cursor = m_cursorId;
    for (const auto& widget : m_objects) {
        if (!widget->visible)
            continue;
        if (widget->Contains(x, y)) {
            if (!widget->hovered) {
                widget->hovered = true;
                widget->Enter(x, y);
            }
            cursor = widget->GetCursorId();
        } else if (widget->hovered) {
            widget->hovered = false;
            widget->Leave(x, y);
        }
    }
    if (cursor != m_cursorId) {
        m_cursorId = cursor;
        if (m_host != nullptr)
            m_host->SetCursorId(cursor);
    }
}

namespace {

bool ReadInt(const CString& text, int& value)
{
    return ScanText(text.GetString(), u"%d", &value) == 1;
}

} // namespace

bool CExplorer::OnEvent(const CString& word, const CString& arguments, const CString& first,
                        const CString& second)
{
    int x = 0, y = 0;
    if (word == u"OnClick") {
        // Unreadable numbers drop the event but still answer true, so an event word does not reach
        // OnPageCommand.
        if (ReadInt(first, x) && ReadInt(second, y))
            HitClick(x, y);
        return true;
    }
    if (word == u"OnButtonDown") {
        if (!ReadInt(first, x) || !ReadInt(second, y))
            return true;
        // A handler may change the list (a page rebuilt): walk by index.
        for (size_t i = 0; i < m_objects.size(); ++i)
            if (m_objects[i]->visible && m_objects[i]->hovered)
                m_objects[i]->ButtonDown(x, y);
        return true;
    }
    if (word == u"OnCharacter") {
        // The code is cut to its low 16 bits, one UTF-16 unit; without a focus the character is
        // dropped.
        if (m_focus != nullptr && ReadInt(first, x))
            m_focus->Character(static_cast<char16_t>(x));
        return true;
    }
    if (word == u"OnListSelectionChange") {
        int index = 0;
        if (m_focus != nullptr && ReadInt(first, index)) {
            // The text is all that follows the first separator, so it may hold semicolons itself:
            // "2;a;b" selects index 2 with the text "a;b".
            const int separator = arguments.Find(u';');
            m_focus->ListSelect(index, separator >= 0 ? arguments.Mid(separator + 1) : CString());
        }
        return true;
    }
    if (word == u"OnDateSelectionChange") {
        int64_t seconds = 0;
        if (m_focus != nullptr && ScanText(first.GetString(), u"%I64d", &seconds) == 1)
            m_focus->DateSelect(seconds);
        return true;
    }
    if (word == u"Go") {
        RebuildPage();
        return true;
    }
    return false;
}

bool CExplorer::OnPageCommand(const CString&, const CString&)
{
    return false;
}

uint32_t CExplorer::Now() const
{
    return GetTickCount();
}

bool CExplorer::HandleCommand(const CString& f0, const CString& f1, const CString& f2, const CString& f3,
                              const CString&, const CString&, const CString&, const CString&, const CString&)
{
    if (OnEvent(f0, f1, f2, f3))
        return true;
    // The page class gets the arguments as one text and splits them itself.
    return OnPageCommand(f0, f1);
}

void CExplorer::FinishJob(bool loaded)
{
    // Needs a job at the front. The job leaves the queue before the redraw, and references to it
    // end there.
    CImage* image = m_jobs.front().image;
    if (loaded) {
        CMyFile body;
        // A completed transfer without a reply to take still counts as an error of the image.
        if (m_fetch == nullptr || !m_fetch->TakeReply(body))
            image->SetError();
        else
            image->LoadDownloaded(body);
        m_jobs.pop_front();
        RedrawPage();
        return;
    }
    image->SetError();
    m_jobs.pop_front();
    RedrawObject(image);
}

void CExplorer::ProcessJobs()
{
    // Each pass works on the front job alone, so a running or waiting download holds back those
    // behind it. A completed one lets the next start in the same step, while a failure ends the
    // step.
    while (!m_jobs.empty()) {
        CJob& job = m_jobs.front();
        if (!job.started) {
            // The signed difference keeps the wait right when the tick count wraps. A retry set at
            // 4294967200 falls due at 104; at 4294967290 the difference is -110, so it still
            // waits, where a plain comparison would start at once.
            if (job.attempts > 0 && static_cast<int32_t>(Now() - job.retryAt) < 0)
                return; // waits before it starts the transfer again
            ++job.attempts;
            // A refused start fails the image at once; only a transfer that vanishes after
            // starting is tried again.
            if (m_fetch == nullptr || !m_fetch->Start(job.image->source, job.image->requestData)) {
                FinishJob(false);
                return;
            }
            job.image->state = CImage::kDownloading;
            job.started = true;
            continue;
        }
        // A started job implies a fetch, as the start above requires one.
        const int result = m_fetch->Poll();
        if (result == IImageFetch::kFetchRunning)
            return;
        if (result == IImageFetch::kFetchComplete) {
            FinishJob(true);
            continue;
        }
        // The count includes the start just made, so the first and second idle answers lead to a
        // retry and the third fails the image.
        if (result == IImageFetch::kFetchIdle && job.attempts < kMaxAttempts) {
            // Nothing left to poll: the transfer is gone without an answer.
            // Start it again later instead of polling nothing at every step.
            job.started = false;
            job.retryAt = Now() + kRetryDelayMs;
            return;
        }
        FinishJob(false);
        return;
    }
}

} // namespace NExplorer
