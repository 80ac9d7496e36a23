#include "foundation/curves/follow_links.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/curves/curve.h"
#include "foundation/stream/object_stream.h"
#include "foundation/testing/memory_round_trip.h"

namespace {

// A small picture: curves, then the follow list, archived as the document does.
class CTestPicture : public CFollowDocument {
public:
    explicit CTestPicture(std::vector<int> pointCounts = {})
    {
        for (int n : pointCounts) {
            curves.push_back(std::make_unique<CCurve>());
            for (int i = 0; i < n; ++i) {
                CCurvePoint* p = curves.back()->AddPoint();
                p->x = static_cast<double>(curves.size() * 10 + i);
                p->y = -p->x;
            }
        }
    }

    void ForEachCurve(const std::function<void(CCurve&)>& visit) override
    {
        for (auto& curve : curves)
            visit(*curve);
    }

    CCurvePoint* Point(int curve, int index)
    {
        CCurvePoint* p = curves[curve]->points.head;
        for (int i = 0; i < index; ++i)
            p = p->next;
        return p;
    }

    void Archive(CMyFile& file)
    {
        file.BeginChunk();
        int32_t count = static_cast<int32_t>(curves.size());
        file.SerializeCount(count, 4);
        if (file.mode == CMyFile::kModeRead) {
            while (static_cast<int32_t>(curves.size()) < count)
                curves.push_back(std::make_unique<CCurve>());
        }
        for (auto& curve : curves)
            curve->Archive(file);
        file.EndChunk();
        follow.ArchiveInDocument(file);
    }

    std::vector<std::unique_ptr<CCurve>> curves;
    CFollowList follow{this};
};

// Which point (curve, index) each point follows, -1/-1 for none.
std::vector<std::pair<int, int>> FollowMap(CTestPicture& picture)
{
    std::vector<std::pair<int, int>> map;
    for (auto& curve : picture.curves) {
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
            std::pair<int, int> target{-1, -1};
            for (size_t c = 0; c < picture.curves.size() && p->followed != nullptr; ++c) {
                int i = 0;
                for (CCurvePoint* q = picture.curves[c]->points.head; q != nullptr; q = q->next, ++i) {
                    if (q == p->followed)
                        target = {static_cast<int>(c), i};
                }
            }
            if (p->followed != nullptr && target.first < 0)
                target = {-2, -2}; // follows something outside the picture
            map.push_back(target);
        }
    }
    return map;
}

// Links in a picture of three curves (4, 3, 2 points) with several followers: two points following one,
// a chain across three curves, and a link back into the first curve.
void LinkPicture(CTestPicture& picture)
{
    picture.Point(0, 0)->followed = picture.Point(1, 0);
    picture.Point(0, 1)->followed = picture.Point(1, 0);
    picture.Point(0, 2)->followed = picture.Point(1, 2);
    picture.Point(1, 2)->followed = picture.Point(2, 0);
    picture.Point(2, 1)->followed = picture.Point(0, 3);
}

TEST(FollowLinks, SurviveWriteAndReadOfAPicture)
{
    CTestPicture original({4, 3, 2});
    LinkPicture(original);
    const std::vector<std::pair<int, int>> expected = FollowMap(original);
    const std::vector<unsigned char> bytes = WriteToMemory(original);
    EXPECT_EQ(original.follow.count, 0); // emptied after the save
    EXPECT_EQ(FollowMap(original), expected);

    CTestPicture loaded;
    ReadFromMemory(loaded, bytes);
    EXPECT_EQ(loaded.follow.count, 0); // emptied by Apply
    EXPECT_EQ(FollowMap(loaded), expected);
    // Readers see the root's position through the chain.
    EXPECT_EQ(loaded.Point(0, 2)->GetFollowRoot(), loaded.Point(2, 0));
    EXPECT_EQ(loaded.Point(0, 2)->GetFollowRoot()->x, 30.0);

    // Reading into the same picture (the point objects are reused) gives the same links.
    for (auto& curve : original.curves)
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
            p->followed = nullptr;
    ReadFromMemory(original, bytes);
    EXPECT_EQ(FollowMap(original), expected);

    // Saved again, the loaded picture gives the same bytes apart from the ids.
    EXPECT_EQ(WriteToMemory(loaded).size(), bytes.size());
}

TEST(FollowLinks, NoLinksStoreACountOfZeroAndClearOnRead)
{
    CTestPicture plain({3});
    const std::vector<unsigned char> bytes = WriteToMemory(plain);
    // The list record closes the data: a chunk of size 8 holding the count 0.
    const unsigned char tail[8] = {8, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(0, std::memcmp(&bytes[bytes.size() - 8], tail, 8));

    CTestPicture target({3});
    target.Point(0, 0)->followed = target.Point(0, 1);
    ReadFromMemory(target, bytes);
    EXPECT_EQ(target.Point(0, 0)->followed, nullptr);
}

TEST(FollowLinks, CreateByNameAppendsToTheCurrentList)
{
    CFollowList list;
    CFollowList::SetCurrent(&list);
    CFollowBase* link = CFollowBase::CreateByName(CString(u"follow_point_from_point"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(list.count, 1);
    auto* pointLink = dynamic_cast<CFollowPointFromPoint*>(link);
    ASSERT_NE(pointLink, nullptr);
    EXPECT_EQ(pointLink->type, 1);
    try {
        CFollowBase::CreateByName(CString(u"follow_block"));
        FAIL() << "no exception";
    } catch (const CString& message) {
        EXPECT_EQ(message, CString(u"\"follow_block\" not recognized follow type!"));
    }
    EXPECT_EQ(list.count, 1);
    CFollowList::SetCurrent(nullptr);
}

// ---------------------------------------------------------------------------
// Malformed link data

struct CLinkRecord {
    const char16_t* name;
    uint32_t follower;
    uint32_t followed;
    bool shortChunk = false; // only the follower id is stored
};

void Put32(std::vector<unsigned char>& bytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The picture's bytes with its (empty) list record replaced by hand-made links.
std::vector<unsigned char> WithLinks(std::vector<unsigned char> bytes, const std::vector<CLinkRecord>& links,
                                     std::optional<uint32_t> storedCount = std::nullopt)
{
    bytes.resize(bytes.size() - 8);
    const size_t start = bytes.size();
    Put32(bytes, 0);
    Put32(bytes, storedCount ? *storedCount : static_cast<uint32_t>(links.size()));
    uint32_t linkId = 0x80000001u;
    for (const CLinkRecord& link : links) {
        Put32(bytes, linkId++);
        const size_t length = std::char_traits<char16_t>::length(link.name);
        Put32(bytes, static_cast<uint32_t>(length));
        for (size_t i = 0; i < length; ++i) {
            bytes.push_back(static_cast<unsigned char>(link.name[i]));
            bytes.push_back(static_cast<unsigned char>(link.name[i] >> 8));
        }
        Put32(bytes, link.shortChunk ? 8 : 12);
        Put32(bytes, link.follower);
        if (!link.shortChunk)
            Put32(bytes, link.followed);
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size() - start);
    std::memcpy(&bytes[start], &size, 4);
    return bytes;
}

TEST(FollowLinks, MalformedLinksAreDroppedWithoutHangOrWildWrite)
{
    CTestPicture source({4, 2});
    const std::vector<unsigned char> base = WriteToMemory(source);
    auto id = [&](int curve, int index) { return source.Point(curve, index)->GetStreamId(); };

    // A live point outside the picture: a memory stream could resolve its id.
    CCurve outside;
    CCurvePoint* foreign = outside.AddPoint();
    const uint32_t foreignId = foreign->GetStreamId();
    const char16_t* kName = u"follow_point_from_point";
    const std::pair<int, int> none{-1, -1};

    struct Case {
        const char* name;
        std::vector<CLinkRecord> links;
        std::vector<std::pair<int, int>> expected; // per point of the picture
    };
    const std::vector<Case> cases = {
        {"unknown follower id", {{kName, 0x7FFF1234u, id(0, 1)}}, {none, none, none, none, none, none}},
        {"unknown followed id", {{kName, id(0, 0), 0x7FFF1234u}}, {none, none, none, none, none, none}},
        {"null ids", {{kName, 0, id(0, 1)}, {kName, id(0, 2), 0}}, {none, none, none, none, none, none}},
        {"self-link", {{kName, id(0, 2), id(0, 2)}}, {none, none, none, none, none, none}},
        {"two-point cycle",
         {{kName, id(0, 0), id(1, 0)}, {kName, id(1, 0), id(0, 0)}},
         {{1, 0}, none, none, none, none, none}},
        {"three-point cycle",
         {{kName, id(0, 0), id(0, 1)}, {kName, id(0, 1), id(0, 2)}, {kName, id(0, 2), id(0, 0)}},
         {{0, 1}, {0, 2}, none, none, none, none}},
        {"foreign point followed", {{kName, id(0, 3), foreignId}}, {none, none, none, none, none, none}},
        {"foreign point as follower", {{kName, foreignId, id(0, 3)}}, {none, none, none, none, none, none}},
        {"short link chunk", {{kName, id(0, 1), 0, true}}, {none, none, none, none, none, none}},
        {"later link of one follower wins",
         {{kName, id(1, 1), id(0, 0)}, {kName, id(1, 1), id(0, 3)}},
         {none, none, none, none, none, {0, 3}}},
        {"valid links beside bad ones",
         {{kName, id(0, 0), 0x7FFF0001u}, {kName, id(0, 1), id(1, 1)}, {kName, id(1, 1), id(0, 1)}},
         {none, {1, 1}, none, none, none, none}},
    };
    for (const Case& c : cases) {
        CTestPicture loaded;
        ReadFromMemory(loaded, WithLinks(base, c.links));
        EXPECT_EQ(FollowMap(loaded), c.expected) << c.name;
        EXPECT_EQ(loaded.follow.count, 0) << c.name;
        for (auto& curve : loaded.curves)
            for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
                EXPECT_NE(p->GetFollowRoot(), nullptr) << c.name;
        EXPECT_EQ(foreign->followed, nullptr) << c.name;
    }
}

// The points of a picture in order, and the links of `pairs` (follower, followed
// by number) applied to them.
std::vector<CCurvePoint*> PointsOf(CTestPicture& picture)
{
    std::vector<CCurvePoint*> points;
    for (auto& curve : picture.curves)
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next)
            points.push_back(p);
    return points;
}

void ApplyLinks(CTestPicture& picture, const std::vector<std::pair<int, int>>& pairs)
{
    const std::vector<CCurvePoint*> points = PointsOf(picture);
    for (const auto& [follower, followed] : pairs) {
        CFollowPointFromPoint* link = picture.follow.AddNew();
        link->follower = points[follower];
        link->followed = points[followed];
    }
    picture.follow.Apply();
}

// A chain listed from its end: point i follows point i + 1, the links given for
// the last point first. Each link hangs a whole chain under a new point, which a
// walk of the chain per link makes quadratic (seconds at this length).
TEST(FollowLinks, LongChainListedFromItsEnd)
{
    constexpr int kLinks = 100000;
    CTestPicture picture({kLinks + 1});
    std::vector<std::pair<int, int>> pairs;
    for (int i = kLinks - 1; i >= 0; --i)
        pairs.emplace_back(i, i + 1);
    ApplyLinks(picture, pairs);

    const std::vector<CCurvePoint*> points = PointsOf(picture);
    for (int i = 0; i < kLinks; ++i)
        ASSERT_EQ(points[i]->followed, points[i + 1]) << "point " << i;
    EXPECT_EQ(points[kLinks]->followed, nullptr);
    EXPECT_EQ(picture.follow.count, 0);
    // A link from the end back to the start would close the chain: dropped.
    ApplyLinks(picture, {{0, 1}, {1, 2}, {2, 0}, {2, 2}});
    EXPECT_EQ(points[2]->followed, nullptr);
    EXPECT_EQ(points[0]->GetFollowRoot(), points[2]);
}

// Random link lists over a few points - repeated followers, self-links, cycles of
// every length - give what applying the links one by one with a walk of the
// chain gives.
TEST(FollowLinks, AnyOrderGivesWhatALinkByLinkWalkGives)
{
    constexpr int kPoints = 12;
    uint32_t seed = 12345;
    auto next = [&seed](int n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<std::pair<int, int>> pairs;
        const int count = 1 + next(40);
        for (int k = 0; k < count; ++k)
            pairs.emplace_back(next(kPoints), next(kPoints));

        // The reference: each link checked by walking from the followed point.
        std::vector<int> expected(kPoints, -1);
        for (const auto& [follower, followed] : pairs) {
            int p = followed;
            while (p >= 0 && p != follower)
                p = expected[p];
            if (p != follower)
                expected[follower] = followed;
        }

        CTestPicture picture({5, kPoints - 5});
        ApplyLinks(picture, pairs);
        const std::vector<CCurvePoint*> points = PointsOf(picture);
        for (int i = 0; i < kPoints; ++i) {
            CCurvePoint* want = expected[i] >= 0 ? points[expected[i]] : nullptr;
            ASSERT_EQ(points[i]->followed, want) << "trial " << trial << ", point " << i;
        }
    }
}

TEST(FollowLinks, BadNamesAndCountsFailTheRead)
{
    CTestPicture source({2});
    const std::vector<unsigned char> base = WriteToMemory(source);
    const uint32_t a = source.Point(0, 0)->GetStreamId();
    const uint32_t b = source.Point(0, 1)->GetStreamId();

    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        CString message;
    };
    const Case cases[] = {
        {"unknown type", WithLinks(base, {{u"follow_block", a, b}}),
         CString(u"\"follow_block\" not recognized follow type!")},
        {"empty type name", WithLinks(base, {{u"", a, b}}), CString(u"\"\" not recognized follow type!")},
        {"count beyond the chunk", WithLinks(base, {{u"follow_point_from_point", a, b}}, 1000000),
         CString(kBadStreamMessage)},
        {"negative count", WithLinks(base, {}, 0x80000000), CString(kBadStreamMessage)},
    };
    for (const Case& c : cases) {
        CTestPicture loaded;
        try {
            ReadFromMemory(loaded, c.bytes);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const CString& message) {
            EXPECT_EQ(message, c.message) << c.name;
        }
    }
}

} // namespace
