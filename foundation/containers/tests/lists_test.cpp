#include "foundation/containers/lists.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// Walks a list forwards and backwards and checks head, tail, count and both
// directions of every link against the expected order.
template <class List, class Node, class NextOf, class PrevOf>
void ExpectLinks(const List& list, const std::vector<Node*>& expected, NextOf next, PrevOf prev)
{
    ASSERT_EQ(list.count, static_cast<int32_t>(expected.size()));
    if (expected.empty()) {
        EXPECT_EQ(list.head, nullptr);
        EXPECT_EQ(list.tail, nullptr);
        return;
    }
    EXPECT_EQ(list.head, expected.front());
    EXPECT_EQ(list.tail, expected.back());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(prev(expected[i]), i == 0 ? nullptr : expected[i - 1]) << "prev of element " << i;
        EXPECT_EQ(next(expected[i]), i + 1 == expected.size() ? nullptr : expected[i + 1])
            << "next of element " << i;
    }
}

struct CTreeItemLike {
    static int destroyed;
    int32_t id = 7;
    int32_t untouched; // no initialiser: a new element must still read 0
    ~CTreeItemLike() { ++destroyed; }
};
int CTreeItemLike::destroyed = 0;

using ItemList = TList<CTreeItemLike>;

void ExpectOrder(const ItemList& list, const std::vector<CTreeItemLike*>& expected)
{
    ExpectLinks(
        list, expected, [](CTreeItemLike* e) { return ItemList::GetNext(e); },
        [](CTreeItemLike* e) { return ItemList::GetPrev(e); });
}

TEST(TPtrList, AppendsNodesAndFreesOnlyNodes)
{
    int items[3] = {1, 2, 3};
    {
        TPtrList<int> list;
        std::vector<TPtrList<int>::CNode*> nodes;
        for (int& item : items) {
            TPtrList<int>::CNode* node = list.AddTailNode();
            EXPECT_EQ(node->item, nullptr);
            node->item = &item;
            nodes.push_back(node);
        }
        ExpectLinks(
            list, nodes, [](TPtrList<int>::CNode* n) { return n->next; },
            [](TPtrList<int>::CNode* n) { return n->prev; });
        list.RemoveAll();
        ExpectLinks(
            list, std::vector<TPtrList<int>::CNode*>{}, [](TPtrList<int>::CNode* n) { return n->next; },
            [](TPtrList<int>::CNode* n) { return n->prev; });
        list.AddTailNode()->item = &items[0];
    } // the destructor frees the remaining node (checked by the sanitizers)
    EXPECT_EQ(items[0] + items[1] + items[2], 6); // the items are untouched
}

TEST(TList, AddInsertRemoveAndWalk)
{
    CTreeItemLike::destroyed = 0;
    ItemList list;
    CTreeItemLike* cursor = list.head;
    EXPECT_EQ(list.GetNextItem(cursor), nullptr); // empty: null at once

    CTreeItemLike* a = list.AddTail();
    EXPECT_EQ(a->id, 7);
    EXPECT_EQ(a->untouched, 0);
    CTreeItemLike* b = list.AddNew();
    CTreeItemLike* front = list.InsertBefore(a); // in front of the head: the new head
    CTreeItemLike* middle = list.InsertBefore(b);
    ExpectOrder(list, {front, a, middle, b});

    std::vector<CTreeItemLike*> walked;
    cursor = list.head;
    while (CTreeItemLike* e = list.GetNextItem(cursor))
        walked.push_back(e);
    EXPECT_EQ(walked, (std::vector<CTreeItemLike*>{front, a, middle, b}));

    list.RemoveItem(front);
    list.RemoveItem(b);
    ExpectOrder(list, {a, middle});
    EXPECT_EQ(CTreeItemLike::destroyed, 2);
    list.RemoveItem(middle);
    list.RemoveItem(a); // the only element: head, tail and count all zero
    ExpectOrder(list, {});

    for (int i = 0; i < 4; ++i)
        list.AddTail();
    list.RemoveAll();
    ExpectOrder(list, {});
    EXPECT_EQ(CTreeItemLike::destroyed, 8);
}

// Moves over a list of four elements 0..3; the expected order is given by index.
TEST(TList, MoveAfterAndMoveBefore)
{
    struct Case {
        bool after;
        int p, q;
        std::vector<int> expected;
    };
    const Case cases[] = {
        {true, 3, 0, {1, 2, 3, 0}}, // behind the tail: the moved element becomes the tail
        {true, 1, 3, {0, 1, 3, 2}}, // the tail moves behind another element: 2 becomes the tail
        {true, 0, 1, {0, 1, 2, 3}}, // q already follows p: nothing
        {true, 2, 2, {0, 1, 2, 3}}, // p is q: nothing
        {true, 0, 3, {0, 3, 1, 2}},  {false, 0, 3, {3, 0, 1, 2}}, // before the head: q becomes the head
        {false, 2, 1, {0, 1, 2, 3}},                              // q already precedes p: nothing
        {false, 1, 1, {0, 1, 2, 3}}, {false, 3, 0, {1, 2, 0, 3}}, // the head moves: 1 becomes the head
        {false, 1, 3, {0, 3, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.after ? "MoveAfter(" : "MoveBefore(") << c.p << ", " << c.q << ")");
        ItemList list;
        std::vector<CTreeItemLike*> e;
        for (int i = 0; i < 4; ++i)
            e.push_back(list.AddTail());
        if (c.after)
            list.MoveAfter(e[c.p], e[c.q]);
        else
            list.MoveBefore(e[c.p], e[c.q]);
        std::vector<CTreeItemLike*> expected;
        for (int i : c.expected)
            expected.push_back(e[i]);
        ExpectOrder(list, expected);
    }
}

// Objects of a TListInherit: a base, a derived type, and one whose list part does
// not sit at the start of the object.
struct CShape : CMyObject, CListInheritItem {
    static int destroyed;
    int32_t kind = 1;
    virtual ~CShape() { ++destroyed; }
    virtual int Area() const { return 0; }
};
int CShape::destroyed = 0;

struct CSquare : CShape {
    static int destroyed;
    int32_t side;
    explicit CSquare(int32_t s) : side(s) {}
    ~CSquare() override { ++destroyed; }
    int Area() const override { return side * side; }
};
int CSquare::destroyed = 0;

struct CPayload { // polymorphic, so that it comes first in CTagged
    virtual ~CPayload() = default;
    double values[3] = {1, 2, 3};
};
struct alignas(16) CTagged : CPayload, CShape {
    int Area() const override { return 42; }
};

using ShapeList = TListInherit<CShape>;

void ExpectOrder(const ShapeList& list, const std::vector<CShape*>& expected)
{
    std::vector<ShapeList::CNodeHeader*> nodes;
    for (CShape* s : expected) {
        ShapeList::CNodeHeader* node = ShapeList::NodeOf(s);
        EXPECT_EQ(ShapeList::ObjectOf(node), s);
        nodes.push_back(node);
    }
    ExpectLinks(
        list, nodes, [](ShapeList::CNodeHeader* n) { return n->next; },
        [](ShapeList::CNodeHeader* n) { return n->prev; });
    std::vector<CShape*> walked;
    ShapeList::CNodeHeader* cursor = list.head;
    while (CShape* s = list.GetNext(cursor))
        walked.push_back(s);
    EXPECT_EQ(walked, expected);
}

TEST(TListInherit, NodeHeaderComesFromTheType)
{
    ShapeList list;
    CShape* plain = list.AddNew();
    CSquare* square = list.AddNew<CSquare>(3);
    // The header stands directly in front of the object: offset and distance 0.
    EXPECT_EQ(ShapeList::NodeOf(plain)->offset, 0);
    EXPECT_EQ(plain->headerDistance, 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(plain) - reinterpret_cast<uintptr_t>(ShapeList::NodeOf(plain)),
              sizeof(ShapeList::CNodeHeader));
    EXPECT_EQ(square->Area(), 9);

    // An over-aligned object whose list part sits behind another base.
    CTagged* tagged = list.AddNew<CTagged>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(tagged) % 16, 0u);
    CShape* taggedShape = tagged;
    EXPECT_NE(static_cast<void*>(taggedShape), static_cast<void*>(tagged));
    EXPECT_EQ(ShapeList::NodeOf(taggedShape)->offset, -taggedShape->headerDistance);
    EXPECT_EQ(taggedShape->Area(), 42);
    EXPECT_EQ(tagged->values[2], 3.0);
    ExpectOrder(list, {plain, square, taggedShape});
}

TEST(TListInherit, DeleteRunsTheVirtualDestructorAndFixesTheEnds)
{
    CShape::destroyed = 0;
    CSquare::destroyed = 0;
    ShapeList list;
    CShape* first = list.AddNew<CSquare>(1);
    CShape* second = list.AddNew();
    CShape* third = list.AddNew<CTagged>();
    CShape* fourth = list.AddNew<CSquare>(2);

    list.Delete(first); // the head
    EXPECT_EQ(CSquare::destroyed, 1);
    EXPECT_EQ(CShape::destroyed, 1);
    ExpectOrder(list, {second, third, fourth});
    list.Delete(fourth); // the tail
    list.Delete(third);  // derived through another base: freed from its own node
    ExpectOrder(list, {second});
    list.Delete(second);
    ExpectOrder(list, {});

    list.AddNew<CSquare>(5);
    list.AddNew<CTagged>();
    list.RemoveAll();
    ExpectOrder(list, {});
    EXPECT_EQ(CShape::destroyed, 6);
    EXPECT_EQ(CSquare::destroyed, 3);
}

// A collection is its list: an owner derives from it and uses the list operations.
struct CShapes : TCollection<CShape, TListInherit<CShape>> {};
struct CItems : TCollection<CTreeItemLike, TList<CTreeItemLike>> {};

TEST(TCollection, IsTheListItDerivesFrom)
{
    static_assert(sizeof(CShapes) == sizeof(TListInherit<CShape>));
    CShapes shapes;
    shapes.AddNew<CSquare>(4);
    CItems items;
    items.AddNew();
    EXPECT_EQ(shapes.count, 1);
    EXPECT_EQ(items.count, 1);
}

} // namespace
