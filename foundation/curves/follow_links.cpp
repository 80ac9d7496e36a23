#include "foundation/curves/follow_links.h"

#include <atomic>
#include <unordered_map>
#include <vector>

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

// The follow chains while links are applied: a forest over the document's
// points numbered 0..n-1, where each point's parent is the point it follows,
// kept as a link-cut tree. Finding the end of a chain, hanging a chain's end
// under a point and cutting a point loose each take amortised logarithmic time,
// so a list of links applies in O(n log n) whatever its order (walking the
// chain for every link is quadratic for a long chain listed from its end).
class CFollowForest {
public:
    explicit CFollowForest(size_t count) : m_nodes(count) {}

    // The last point of the chain from v.
    int32_t Root(int32_t v)
    {
        Access(v);
        int32_t r = v;
        while (m_nodes[r].child[0] >= 0)
            r = m_nodes[r].child[0];
        Splay(r);
        return r;
    }
    // v, which follows nothing, follows w.
    void Link(int32_t v, int32_t w)
    {
        Access(v);
        m_nodes[v].parent = w;
    }
    // v follows nothing any more.
    void Cut(int32_t v)
    {
        Access(v);
        const int32_t above = m_nodes[v].child[0];
        if (above >= 0) {
            m_nodes[above].parent = -1;
            m_nodes[v].child[0] = -1;
        }
    }

private:
    // Splay trees over the chains, ordered from the chain's end (left) to its
    // start (right). `parent` is the splay parent, or for a tree's root the
    // point its chain piece follows.
    struct CNode {
        int32_t child[2] = {-1, -1};
        int32_t parent = -1;
    };

    bool IsSplayRoot(int32_t v) const
    {
        const int32_t p = m_nodes[v].parent;
        return p < 0 || (m_nodes[p].child[0] != v && m_nodes[p].child[1] != v);
    }

    void Rotate(int32_t v)
    {
        const int32_t p = m_nodes[v].parent;
        const int32_t g = m_nodes[p].parent;
        const int side = m_nodes[p].child[1] == v ? 1 : 0;
        if (!IsSplayRoot(p))
            m_nodes[g].child[m_nodes[g].child[1] == p ? 1 : 0] = v;
        m_nodes[v].parent = g;
        const int32_t moved = m_nodes[v].child[1 - side];
        m_nodes[p].child[side] = moved;
        if (moved >= 0)
            m_nodes[moved].parent = p;
        m_nodes[v].child[1 - side] = p;
        m_nodes[p].parent = v;
    }

    void Splay(int32_t v)
    {
        while (!IsSplayRoot(v)) {
            const int32_t p = m_nodes[v].parent;
            if (!IsSplayRoot(p)) {
                const int32_t g = m_nodes[p].parent;
                const bool sameSide = (m_nodes[g].child[0] == p) == (m_nodes[p].child[0] == v);
                Rotate(sameSide ? p : v);
            }
            Rotate(v);
        }
    }

    // Makes the chain from v to its end one splay tree, rooted at v.
    void Access(int32_t v)
    {
        int32_t below = -1;
        for (int32_t u = v; u >= 0; u = m_nodes[u].parent) {
            Splay(u);
            m_nodes[u].child[1] = below;
            below = u;
        }
        Splay(v);
    }

    std::vector<CNode> m_nodes;
};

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
    // The document's points, numbered: a link may only join two of them.
    std::unordered_map<const CCurvePoint*, int32_t> numbers;
    if (document != nullptr) {
        document->ForEachCurve([&numbers](CCurve& curve) {
            for (CCurvePoint* p = curve.points.head; p != nullptr; p = p->next) {
                p->followed = nullptr;
                numbers.emplace(p, static_cast<int32_t>(numbers.size()));
            }
        });
    }
    auto number = [&numbers](const CCurvePoint* p) {
        const auto found = p != nullptr ? numbers.find(p) : numbers.end();
        return found != numbers.end() ? found->second : -1;
    };

    CFollowForest forest(numbers.size());
    std::vector<int32_t> follows(numbers.size(), -1);
    CNodeHeader* cursor = head;
    while (CFollowBase* base = GetNext(cursor)) {
        auto* link = dynamic_cast<CFollowPointFromPoint*>(base);
        if (link == nullptr)
            continue;
        // A point id that did not resolve leaves a null (or a foreign point): drop
        // the link. So are self-links and links that would close a cycle, which
        // would make every walk to a follow root endless; a dropped link leaves
        // what the follower followed before.
        const int32_t follower = number(link->follower);
        const int32_t followed = number(link->followed);
        if (follower < 0 || followed < 0 || follower == followed)
            continue;
        const int32_t before = follows[follower];
        if (before >= 0)
            forest.Cut(follower);
        if (forest.Root(followed) == follower) {
            // The followed point's chain runs through the follower.
            if (before >= 0)
                forest.Link(follower, before);
            continue;
        }
        forest.Link(follower, followed);
        follows[follower] = followed;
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
