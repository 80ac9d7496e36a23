#include "foundation/curves/follow_links.h"

#include <atomic>
#include <unordered_set>

#include "foundation/curves/curve.h"
#include "platform/format.h"

namespace {

std::atomic<CFollowList*> g_currentFollowList{nullptr};

// Each stored link takes at least its id, its name's count and its chunk's size.
constexpr int32_t kMinLinkBytes = 12;

// The stored type name of a link: empty for any kind this program does not know.
CString TypeNameOf(const CFollowBase* link)
{
    const auto* pointLink = dynamic_cast<const CFollowPointFromPoint*>(link);
    if (pointLink != nullptr && pointLink->type == CFollowPointFromPoint::kType)
        return CString(CFollowPointFromPoint::kTypeName);
    return CString();
}

// True when the follow chain from `start` reaches `target`, or runs into a cycle
// (Brent's detection bounds the walk).
bool ChainReaches(const CCurvePoint* start, const CCurvePoint* target)
{
    const CCurvePoint* p = start;
    const CCurvePoint* mark = start;
    uint64_t power = 1;
    uint64_t steps = 0;
    while (p != nullptr) {
        if (p == target)
            return true;
        p = p->followed;
        if (p == mark)
            return true;
        if (++steps == power) {
            mark = p;
            power *= 2;
            steps = 0;
        }
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Links

void CFollowBase::Serialize(CMyFile& /*file*/) {}

CFollowBase* CFollowBase::CreateByName(const CString& typeName)
{
    CFollowList* list = CFollowList::GetCurrent();
    if (list == nullptr)
        return nullptr;
    return CreateByName(typeName, *list);
}

CFollowBase* CFollowBase::CreateByName(const CString& typeName, CFollowList& list)
{
    if (typeName == CString(CFollowPointFromPoint::kTypeName)) {
        CFollowPointFromPoint* link = list.AddNew();
        link->type = CFollowPointFromPoint::kType;
        return link;
    }
    throw FormatText(u"\"%s\" not recognized follow type!", typeName);
}

void CFollowPointFromPoint::Serialize(CMyFile& file)
{
    file.BeginChunk();
    file.ArchivePointer(follower);
    file.ArchivePointer(followed);
    file.EndChunk();
}

// ---------------------------------------------------------------------------
// The list

CFollowList* CFollowList::GetCurrent()
{
    return g_currentFollowList.load();
}

void CFollowList::SetCurrent(CFollowList* list)
{
    g_currentFollowList.store(list);
}

CFollowPointFromPoint* CFollowList::AddNew()
{
    return TListInherit<CFollowBase>::AddNew<CFollowPointFromPoint>();
}

void CFollowList::Build()
{
    if (document == nullptr)
        return;
    document->ForEachCurve([this](CCurve& curve) {
        for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
            if (p->followed == nullptr)
                continue;
            CFollowPointFromPoint* link = AddNew();
            link->type = CFollowPointFromPoint::kType;
            link->follower = p;
            link->followed = p->followed;
        }
    });
}

void CFollowList::Apply()
{
    // The document's points: a link may only join two of them.
    std::unordered_set<const CCurvePoint*> documentPoints;
    if (document != nullptr) {
        document->ForEachCurve([&documentPoints](CCurve& curve) {
            for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
                p->followed = nullptr;
                documentPoints.insert(p);
            }
        });
    }
    auto known = [&](const CCurvePoint* p) {
        return p != nullptr && (document == nullptr || documentPoints.count(p) != 0);
    };

    CNodeHeader* cursor = head;
    while (CFollowBase* base = GetNext(cursor)) {
        auto* link = dynamic_cast<CFollowPointFromPoint*>(base);
        if (link == nullptr)
            continue;
        // A point id that did not resolve leaves a null (or a foreign point): drop
        // the link. So are self-links and links that would close a cycle, which
        // would make every walk to a follow root endless.
        if (!known(link->follower) || !known(link->followed) || link->follower == link->followed)
            continue;
        if (ChainReaches(link->followed, link->follower))
            continue;
        link->follower->followed = link->followed;
    }
    RemoveAll();
}

void CFollowList::ArchiveInDocument(CMyFile& file)
{
    switch (file.mode) {
    case CMyFile::kModeWrite:
        Build();
        Archive(file);
        RemoveAll();
        break;
    case CMyFile::kModeRead:
    case CMyFile::kModeResolve:
        Archive(file);
        break;
    case CMyFile::kModeFinish:
        Apply();
        break;
    }
}

void CFollowList::Archive(CMyFile& file)
{
    file.BeginChunk();
    if (file.mode == CMyFile::kModeWrite) {
        int32_t stored = count;
        file.SerializeCount(stored, kMinLinkBytes);
        CNodeHeader* cursor = head;
        while (CFollowBase* link = GetNext(cursor)) {
            file.ArchiveId(link);
            CString name = TypeNameOf(link);
            file.SerializeString(name);
            link->Serialize(file);
        }
    } else if (file.mode == CMyFile::kModeRead) {
        // A count that the chunk cannot hold throws the stream's bad-file error.
        int32_t stored = 0;
        if (file.SerializeCount(stored, kMinLinkBytes)) {
            bool reused = false;
            if (stored == count) {
                // The same number of links: read into the existing ones while
                // their kinds match.
                const uint32_t afterCount = file.GetPosition();
                reused = true;
                CNodeHeader* cursor = head;
                while (CFollowBase* link = GetNext(cursor)) {
                    file.ArchiveId(link);
                    CString name;
                    file.SerializeString(name);
                    if (name != TypeNameOf(link)) {
                        file.Seek(afterCount);
                        reused = false;
                        break;
                    }
                    link->Serialize(file);
                }
            }
            if (!reused) {
                RemoveAll();
                for (int32_t i = 0; i < stored; ++i) {
                    uint32_t id = 0;
                    file.SerializeId(id);
                    CString name;
                    file.SerializeString(name);
                    CFollowBase* link = CFollowBase::CreateByName(name, *this);
                    if (id != 0)
                        file.Add(id, link);
                    link->Serialize(file);
                }
            }
        }
    } else if (file.mode == CMyFile::kModeResolve) {
        CNodeHeader* cursor = head;
        while (CFollowBase* link = GetNext(cursor))
            link->Serialize(file);
    }
    file.EndChunk();
}
