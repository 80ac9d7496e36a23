#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

// The doubly linked lists of the program. All four share one head:
// {head, tail, count}; an empty list is all zero.
//
// TPtrList<T>      nodes {item, prev, next} pointing at items the list does not own.
// TList<T>         one heap block per element: the T object followed by its prev and
//                  next links (pointers to elements); the list owns the elements.
// TListInherit<T>  one heap block per object: a node header {prev, next, offset}
//                  followed by a polymorphic object derived from CListInheritItem.
// TCollection<T,L> a list type L that an owner derives from to hold its items.
//
// No operation checks that an element passed to it belongs to the list: callers
// pass members only. Allocation failure goes through operator new, whose handler
// is the program's fatal path. The lists hold no lock: a list is used by one
// thread at a time, or under a lock of its owner.

namespace list_detail {

// Unlinks q from a list whose nodes are reached through Links(node).
template <class Node, class LinksOf>
void Unlink(Node*& head, Node*& tail, Node* q, LinksOf links)
{
    auto& lq = links(q);
    if (lq.prev != nullptr)
        links(lq.prev).next = lq.next;
    if (lq.next != nullptr)
        links(lq.next).prev = lq.prev;
    if (head == q)
        head = lq.next;
    if (tail == q)
        tail = lq.prev;
    lq.prev = nullptr;
    lq.next = nullptr;
}

template <class Node, class LinksOf>
void LinkTail(Node*& head, Node*& tail, Node* q, LinksOf links)
{
    auto& lq = links(q);
    lq.next = nullptr;
    lq.prev = tail;
    if (tail == nullptr)
        head = q;
    else
        links(tail).next = q;
    tail = q;
}

// Links q directly behind p (p is a member).
template <class Node, class LinksOf>
void LinkAfter(Node*& tail, Node* p, Node* q, LinksOf links)
{
    auto& lp = links(p);
    auto& lq = links(q);
    if (tail == p)
        tail = q;
    lq.next = lp.next;
    if (lq.next != nullptr)
        links(lq.next).prev = q;
    lp.next = q;
    lq.prev = p;
}

// Links q directly in front of p (p is a member).
template <class Node, class LinksOf>
void LinkBefore(Node*& head, Node* p, Node* q, LinksOf links)
{
    auto& lp = links(p);
    auto& lq = links(q);
    if (head == p)
        head = q;
    lq.prev = lp.prev;
    if (lq.prev != nullptr)
        links(lq.prev).next = q;
    lp.prev = q;
    lq.next = p;
}

} // namespace list_detail

// ---------------------------------------------------------------------------
// TPtrList: a list of pointers; it owns its nodes, never the items.

template <class T>
class TPtrList {
public:
    struct CNode {
        T* item;
        CNode* prev;
        CNode* next;
    };

    CNode* head = nullptr;
    CNode* tail = nullptr;
    int32_t count = 0;

    TPtrList() = default;
    ~TPtrList() { RemoveAll(); }
    TPtrList(const TPtrList&) = delete;
    TPtrList& operator=(const TPtrList&) = delete;

    // Unlinks and frees every node from the head on; the items are left alone.
    void RemoveAll()
    {
        while (head != nullptr) {
            CNode* q = head;
            head = q->next;
            delete q;
            --count;
        }
        tail = nullptr;
        count = 0;
    }

    // Appends a node with a null item and returns it; the caller stores the item.
    CNode* AddTailNode()
    {
        CNode* q = new CNode{nullptr, nullptr, nullptr};
        list_detail::LinkTail(head, tail, q, [](CNode* n) -> CNode& { return *n; });
        ++count;
        return q;
    }
};

// ---------------------------------------------------------------------------
// TList: each element is one block holding the T object followed by its links.

template <class T>
class TList {
public:
    struct CLinks {
        T* prev;
        T* next;
    };

    T* head = nullptr;
    T* tail = nullptr;
    int32_t count = 0;

    TList() = default;
    ~TList() { RemoveAll(); }
    TList(const TList&) = delete;
    TList& operator=(const TList&) = delete;

    // The links stored behind an element.
    static CLinks& Links(T* element)
    {
        return *std::launder(
            reinterpret_cast<CLinks*>(reinterpret_cast<unsigned char*>(element) + LinksOffset()));
    }
    static T* GetNext(T* element) { return Links(element).next; }
    static T* GetPrev(T* element) { return Links(element).prev; }

    // Allocates, clears and constructs a new element and appends it at the tail.
    T* AddNew()
    {
        T* q = Allocate();
        list_detail::LinkTail(head, tail, q, &TList::Links);
        ++count;
        return q;
    }
    T* AddTail() { return AddNew(); }

    // A new element directly in front of p (the new head when p is the head).
    T* InsertBefore(T* p)
    {
        T* q = Allocate();
        list_detail::LinkBefore(head, p, q, &TList::Links);
        ++count;
        return q;
    }

    // Moves q to directly behind p; nothing when p is q or q already follows p.
    void MoveAfter(T* p, T* q)
    {
        if (p == q || Links(p).next == q)
            return;
        list_detail::Unlink(head, tail, q, &TList::Links);
        list_detail::LinkAfter(tail, p, q, &TList::Links);
    }

    // Moves q to directly in front of p; nothing when p is q or q already precedes p.
    void MoveBefore(T* p, T* q)
    {
        if (p == q || Links(p).prev == q)
            return;
        list_detail::Unlink(head, tail, q, &TList::Links);
        list_detail::LinkBefore(head, p, q, &TList::Links);
    }

    // Unlinks q, destroys it and frees its block.
    void RemoveItem(T* q)
    {
        list_detail::Unlink(head, tail, q, &TList::Links);
        --count;
        Free(q);
    }

    void RemoveAll()
    {
        while (head != nullptr)
            RemoveItem(head);
    }

    // Returns the element at the cursor (null at the end) and moves the cursor on.
    // A walk starts with the cursor at head.
    T* GetNextItem(T*& cursor) const
    {
        T* element = cursor;
        if (element != nullptr)
            cursor = Links(element).next;
        return element;
    }

private:
    // The links start at the first suitably aligned offset behind the object.
    // (Functions, so that a list of a type still incomplete can be declared.)
    static constexpr std::size_t LinksOffset()
    {
        return (sizeof(T) + alignof(CLinks) - 1) / alignof(CLinks) * alignof(CLinks);
    }
    static constexpr std::size_t BlockAlignment()
    {
        return alignof(T) > alignof(CLinks) ? alignof(T) : alignof(CLinks);
    }
    static constexpr std::size_t BlockSize() { return LinksOffset() + sizeof(CLinks); }

    static T* Allocate()
    {
        // The block is cleared, and T is value-initialised: members that T's
        // constructor leaves alone start at zero when T has no user-written default
        // constructor (a user-written one must set every member itself: the
        // language does not keep the cleared bytes under a constructor).
        void* block = ::operator new(BlockSize(), std::align_val_t(BlockAlignment()));
        std::memset(block, 0, BlockSize());
        ::new (static_cast<unsigned char*>(block) + LinksOffset()) CLinks{nullptr, nullptr};
        try {
            return ::new (block) T();
        } catch (...) {
            ::operator delete(block, std::align_val_t(BlockAlignment()));
            throw;
        }
    }

    static void Free(T* element)
    {
        element->~T();
        ::operator delete(static_cast<void*>(element), std::align_val_t(BlockAlignment()));
    }
};

// ---------------------------------------------------------------------------
// TListInherit: polymorphic objects, each behind a node header in one block.

// Base of every object kept in a TListInherit: the distance from the object's
// start to the end of its node header (0 when the header stands directly in
// front of the object, which is the usual case).
class CListInheritItem {
public:
    int32_t headerDistance = 0;
};

// Base of the block class; carries nothing.
class CMyObject {};

template <class T>
class TListInherit {
public:
    struct CNodeHeader {
        CNodeHeader* prev;
        CNodeHeader* next;
        int32_t offset; // from the end of the header to the object
    };
    // The header's size comes from its type (pointers and padding included).
    static constexpr std::ptrdiff_t kHeaderSize = sizeof(CNodeHeader);

    CNodeHeader* head = nullptr;
    CNodeHeader* tail = nullptr;
    int32_t count = 0;

    TListInherit() = default;
    ~TListInherit() { RemoveAll(); }
    TListInherit(const TListInherit&) = delete;
    TListInherit& operator=(const TListInherit&) = delete;

    static T* ObjectOf(CNodeHeader* node)
    {
        return std::launder(
            reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(node) + kHeaderSize + node->offset));
    }
    static CNodeHeader* NodeOf(T* object)
    {
        const CListInheritItem* item = object;
        return reinterpret_cast<CNodeHeader*>(reinterpret_cast<unsigned char*>(object) +
                                              item->headerDistance - kHeaderSize);
    }

    // Allocates one block for the header and a U (T or a class derived from it)
    // constructed with args, appends the node at the tail and returns the object.
    template <class U = T, class... Args>
    U* AddNew(Args&&... args)
    {
        static_assert(std::is_base_of_v<CListInheritItem, T>,
                      "objects of a TListInherit derive from CListInheritItem");
        static_assert(std::is_base_of_v<T, U>, "the object must derive from the list's type");
        static_assert(std::is_same_v<T, U> || std::has_virtual_destructor_v<T>,
                      "objects of derived types are destroyed through T's virtual destructor");
        // The object starts at the first address behind the header that suits its alignment.
        static_assert(alignof(U) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                      "over-aligned list objects are not supported");
        constexpr std::size_t objectStart = (kHeaderSize + alignof(U) - 1) / alignof(U) * alignof(U);
        constexpr std::size_t blockSize = objectStart + sizeof(U);
        void* block = ::operator new(blockSize);
        unsigned char* bytes = static_cast<unsigned char*>(block);
        CNodeHeader* node = ::new (block) CNodeHeader{nullptr, nullptr, 0};
        U* object;
        try {
            object = ::new (bytes + objectStart) U(std::forward<Args>(args)...);
        } catch (...) {
            ::operator delete(block);
            throw;
        }
        // The T part of the object (what the list hands out) may sit inside U.
        T* asT = object;
        const std::ptrdiff_t offset = reinterpret_cast<unsigned char*>(asT) - (bytes + kHeaderSize);
        node->offset = static_cast<int32_t>(offset);
        static_cast<CListInheritItem*>(asT)->headerDistance = static_cast<int32_t>(-offset);
        list_detail::LinkTail(head, tail, node, [](CNodeHeader* n) -> CNodeHeader& { return *n; });
        ++count;
        return object;
    }

    // Returns the object of the node at the cursor (null at the end) and moves the
    // cursor to the next node. A walk starts with the cursor at head.
    T* GetNext(CNodeHeader*& cursor) const
    {
        CNodeHeader* node = cursor;
        if (node == nullptr)
            return nullptr;
        cursor = node->next;
        return ObjectOf(node);
    }

    // Unlinks the object's node, runs its (virtual) destructor and frees the block.
    void Delete(T* object)
    {
        CNodeHeader* node = NodeOf(object);
        list_detail::Unlink(head, tail, node, [](CNodeHeader* n) -> CNodeHeader& { return *n; });
        --count;
        object->~T();
        ::operator delete(static_cast<void*>(node));
    }

    void RemoveAll()
    {
        while (head != nullptr)
            Delete(ObjectOf(head));
    }
};

// A list type that an owner derives from to hold its items; adds no data.
template <class T, class L>
class TCollection : public L {
};
