// Follow links as the document file stores them. In memory a point follows
// another through its `followed` pointer alone; the point record does not hold
// that pointer, so before writing the document gathers every link into its follow
// list (Build) and after reading writes them back into the points (Apply).
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/containers/lists.h"
#include "foundation/stream/object_stream.h"
#include "platform/wide_string.h"

class CCurve;
class CCurvePoint;

// What the follow list needs of its document: every curve of every block, in
// order. The document implements it.
class CFollowDocument {
public:
    virtual ~CFollowDocument() = default;
    virtual void ForEachCurve(const std::function<void(CCurve&)>& visit) = 0;
};

class CFollowList;

// A stored link (polymorphic, stored with a type name).
class CFollowBase : public CListInheritItem {
public:
    virtual void Serialize(CMyFile& file);
    virtual ~CFollowBase() = default;

    // "follow_point_from_point" appends a new link (type 1) to the current
    // document's follow list and returns it; any other name throws the CString
    // "\"<name>\" not recognized follow type!".
    static CFollowBase* CreateByName(const CString& typeName);
    // The same, appending to `list`.
    static CFollowBase* CreateByName(const CString& typeName, CFollowList& list);
};

// A point that follows another point.
class CFollowPointFromPoint : public CFollowBase {
public:
    static constexpr int32_t kType = 1;
    static constexpr char16_t kTypeName[] = u"follow_point_from_point";

    int32_t type = kType;
    CCurvePoint* follower = nullptr;
    CCurvePoint* followed = nullptr;

    // The link chunk: the ids of the follower and of the followed point.
    void Serialize(CMyFile& file) override;
    ~CFollowPointFromPoint() override = default;
};

// The document's list of links; empty except while the document is written
// (Build .. RemoveAll) or read (Archive .. Apply).
class CFollowList : public TListInherit<CFollowBase> {
public:
    explicit CFollowList(CFollowDocument* owner = nullptr) : document(owner) {}
    ~CFollowList() = default;

    // The list CFollowBase::CreateByName appends to (the current document's; set
    // when a document is constructed). May be null.
    static CFollowList* GetCurrent();
    static void SetCurrent(CFollowList* list);

    // One link for every point of every curve of the document that follows another.
    void Build();
    // Clears `followed` on every point of the document, then sets it from each link
    // in list order, and empties the list. Links that lost a point (ids that did
    // not resolve, or points outside the document: without a document, every
    // point), self-links and links that would close a cycle are dropped. Takes
    // O(n log n) for n links in any order.
    void Apply();
    // Appends a new CFollowPointFromPoint (type, follower, followed are the caller's).
    CFollowPointFromPoint* AddNew();
    // The list record (modes 1-3 of the stream; mode 4 is the document's Apply).
    void Archive(CMyFile& file);
    // The document's part of its three passes, after its blocks and tree: writing
    // builds the links from the points, stores them and drops them again; reading
    // and resolving go through the record; finishing applies the links.
    void ArchiveInDocument(CMyFile& file);

    CFollowDocument* document = nullptr;
};
