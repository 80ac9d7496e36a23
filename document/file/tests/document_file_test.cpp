/*
 * Writes documents to bytes, files and snapshots, reads them back and compares both sides as the
 * text that Describe makes. Tests of damaged fields take the bytes of a good file, change them at
 * offsets computed from the layout, renew the closing checksum so that the reader gets past it,
 * and compare the text it throws. Tests of opening and saving use real files in the fixture's
 * folder, and one of them kills a child process of the same program while it saves. The
 * dictionary's language and the user name source are shared by the whole process, so a test that
 * changes one sets it back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "document/file/document_file.h"
#include "document/file/product_information.h"
#include "document/file/tests/picture_fixture.h"
#include "document/model/tests/document_doubles.h"
#include "foundation/text/dictionary.h"
#include "platform/format.h"

namespace {

// Open mode for the streams of these tests; they live in memory, which is why Open gets a null
// path with it.
constexpr uint32_t kMemory = CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory;

// Turns a text into std::string, so that it can be streamed, searched and printed in a failure
// message.
std::string Utf8(const CString& text)
{
    return ToUtf8Std(text.View());
}

// Everything a file stores of a document, as text: what a read must give back.
// Objects are named by their position, so two documents compare equal when they
// hold the same picture.
std::string Describe(CLumivor& doc)
{
    std::ostringstream out;
    // Both maps are filled in a pass of their own before anything is printed, because a mask,
    // target or followed point may belong to a block further on in the list.
    std::map<const void*, int> blockIndex;
    std::map<const void*, std::string> pointName;
    const std::vector<CBlock*> blocks = doc.AllBlocks();
    for (size_t b = 0; b < blocks.size(); ++b) {
        blockIndex[blocks[b]] = static_cast<int>(b);
        int c = 0;
        // GetNextItem moves the cursor on and returns null after the last curve, so each walk over
        // a block needs a fresh cursor set to its head.
        CCurve* cursor = blocks[b]->head;
        while (CCurve* curve = blocks[b]->GetNextItem(cursor)) {
            int p = 0;
            // A point is named block.curve.point by position: the third point of the first curve
            // of the second block is "1.0.2".
            for (CCurvePoint* point = curve->points.head; point != nullptr; point = point->next, ++p)
                pointName[point] = std::to_string(b) + "." + std::to_string(c) + "." + std::to_string(p);
            ++c;
        }
    }
    // Gives -1 for null and for an object that is not a block of this document, so a missing mask
    // prints as -1 and block 0 stays distinct from none.
    auto indexOf = [&](const void* object) {
        auto found = blockIndex.find(object);
        return found == blockIndex.end() ? -1 : found->second;
    };
    out << "aspect " << doc.aspect << " work";
    // The cast prints the number; a uint8_t alone would be streamed as a character.
    for (uint8_t byte : doc.WorkId())
        out << ' ' << int(byte);
    const CProductInformation& info = doc.GetProductInformation();
    CString texts[5];
    const CProductInformation::CBase* choices[] = {&info.sex, &info.ageGroup, &info.occupation, &info.race,
                                                   &info.style};
    for (int i = 0; i < 5; ++i)
        choices[i]->GetValue(texts[i]);
    out << "\nproduct " << Utf8(info.productName.text) << '|' << Utf8(info.productor.text) << '|'
        << Utf8(info.description.text);
    for (const CString& text : texts)
        out << '|' << Utf8(text);
    const CBackground& bg = doc.Background();
    const CBackgroundPlacement placement = bg.GetPlacement();
    const CCanvasColours colours = bg.GetColours();
    // The picture appears by its size, as "image 40x30" or "image none". Tests search for these
    // words and replace them, so a change of the wording here has to be made there too.
    out << "\nbackground " << int(bg.opacity) << ' ' << placement.left << ',' << placement.top << ','
        << placement.right << ',' << placement.bottom << " canvas " << int(colours.canvas.red) << ','
        << int(colours.canvas.alpha) << " margins " << int(colours.margin1.green) << ','
        << int(colours.margin2.blue) << " path " << Utf8(bg.path) << " image "
        << (bg.HasImage() ? std::to_string(bg.width) + "x" + std::to_string(bg.height) : "none");
    for (CBlock* block : blocks) {
        CString type;
        block->GetTypeName(type);
        out << "\nblock " << Utf8(type) << ' ' << Utf8(block->name) << " mode " << block->colorMode
            << " mask " << indexOf(block->mask) << " targets";
        for (auto* node = block->targets.head; node != nullptr; node = node->next)
            out << ' ' << indexOf(node->item);
        CCurve* cursor = block->head;
        while (CCurve* curve = block->GetNextItem(cursor)) {
            out << "\n  curve open " << int(curve->open);
            for (CCurvePoint* point = curve->points.head; point != nullptr; point = point->next) {
                out << " (" << point->x << ',' << point->y << ',' << point->width;
                // Looks the name up in the map of the first pass, since the followed point may
                // come later than this one.
                if (point->followed != nullptr)
                    out << " follows " << pointName[point->followed];
                out << ')';
            }
        }
    }
    // Items are numbered before they are printed, so that a parent can be named by its position
    // wherever it stands in the walk.
    std::map<const CTreeItem*, int> itemIndex;
    int i = 0;
    for (CTreeItem* item = doc.Tree().head; item != nullptr; item = CTree::GetNext(item))
        itemIndex[item] = i++;
    for (CTreeItem* item = doc.Tree().head; item != nullptr; item = CTree::GetNext(item)) {
        out << "\nitem " << Utf8(item->name) << " selected " << int(item->selected) << " open "
            << int(item->open) << " parent " << (item->parent ? itemIndex[item->parent] : -1) << " block "
            << indexOf(item->block);
    }
    return out.str();
}

// Copies the whole stream whatever its position is. An empty stream gives an empty vector without
// its buffer being touched.
std::vector<uint8_t> Bytes(const CMyFile& file)
{
    return file.GetLength() == 0
               ? std::vector<uint8_t>()
               : std::vector<uint8_t>(file.GetBuffer(), file.GetBuffer() + file.GetLength());
}

// Leaves the stream at its start, ready for a reader. The write is skipped for no bytes, because
// data() of an empty vector may be null.
void ToStream(const std::vector<uint8_t>& bytes, CMyFile& file)
{
    file.Open(nullptr, kMemory);
    if (!bytes.empty())
        file.Write(bytes.data(), static_cast<uint32_t>(bytes.size()));
    file.SeekToBegin();
}

// The whole file of a document, with the fallback preview.
std::vector<uint8_t> FileBytes(CLumivor& doc)
{
    CMyFile out;
    out.Open(nullptr, kMemory);
    CDocumentFile::WriteFileBytes(doc, out, nullptr);
    return Bytes(out);
}

// Recomputes the closing checksum of file bytes after a change.
void FixChecksum(std::vector<uint8_t>& bytes)
{
    // The checksum cannot cover itself, so it is taken over all but the last four bytes and stored
    // in those: in a file of 186 bytes it covers 182 and lies at 182 to 185. The vector must hold
    // at least four bytes.
    CMyFile file;
    ToStream(bytes, file);
    uint32_t checksum = file.GetChecksum(static_cast<int32_t>(bytes.size() - 4));
    std::memcpy(bytes.data() + bytes.size() - 4, &checksum, 4);
}

template <class T>
void Put(std::vector<uint8_t>& bytes, size_t offset, T value)
{
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// Adds reading from plain bytes to the document fixture, whose shell and folder the helpers use.
class DocumentFileTest : public DocumentTest {
protected:
    // Reads file bytes into a new document; the text thrown, or "" when read.
    std::string ReadError(const std::vector<uint8_t>& bytes)
    {
        // Each call reads into a new document, so a refused file cannot influence the next case.
        // An exception that is no CString is not caught here and fails the test.
        CLumivor target(shell);
        CMyFile file;
        ToStream(bytes, file);
        try {
            CDocumentFile::ReadFileInto(target, file);
        } catch (const CString& text) {
            return Utf8(text);
        }
        return "";
    }
    // The document that file bytes read into.
    std::unique_ptr<CLumivor> Read(const std::vector<uint8_t>& bytes)
    {
        // For bytes expected to be good: an error thrown by the reader is not caught and fails the
        // test, where ReadError would return its text.
        auto target = std::make_unique<CLumivor>(shell);
        CMyFile file;
        ToStream(bytes, file);
        CDocumentFile::ReadFileInto(*target, file);
        return target;
    }
    // Builds a path in the test's folder; the file need not exist.
    CString PathOf(const char* name) { return FromUtf8((folder / name).string().c_str()); }
};

// Offsets in the file of an empty document with the fallback preview: the
// preview (the program's www/about.png when the build has laid it there, else
// 20 bytes), then the section.
const size_t kSection = CDocumentFile::FallbackPreview().size();
// The section starts with its own size in four bytes, and the signature begins at byte 4. The
// minor number follows the major one at kMajor + 4.
const size_t kMajor = kSection + 11;
// Each offset from here on builds on the one before, so a field that grows shifts all that follow.
// With a 20-byte preview they are: aspect 91, placement 100, image count 146, block count 154,
// item count 162, link count 170, movie section 174. They hold for an empty document only, since
// blocks, items or an image would push the later fields on.
const size_t kAspect = kSection + 35 + 9 * 4;
// The placement is stored as four doubles, 32 bytes, so its second number lies at +8 and its third
// at +16.
const size_t kPlacement = kAspect + 8 + 1;
const size_t kImageCount = kPlacement + 32 + 10 + 4;
const size_t kBlockCount = kImageCount + 4 + 4;
const size_t kItemCount = kBlockCount + 8;
const size_t kLinkCount = kItemCount + 8;
// In an empty document the movie section takes eight bytes, its size and a count of 0, and the
// checksum ends the file.
const size_t kMovieChunk = kLinkCount + 4;

} // namespace

// ---------------------------------------------------------------------------
// Round trips

// The stored fixture (written by an earlier build of this format) reads into the
// picture the fixture builder makes, and writing and reading it again keeps it.
TEST_F(DocumentFileTest, GoldenFileReadsBackAsThePictureItStores)
{
    CLumivor& built = MakeDocument();
    BuildPicture(built, EncodedPicture(40, 30));
    const std::string expected = Describe(built);
    const std::filesystem::path golden = std::filesystem::path(LUMIVOR_TEST_DATA) / "picture.lumivor";
    // With this variable set, even to an empty text, the stored file is written anew from the
    // built picture. Such a run compares the file with the code that has just written it, so it
    // tells nothing about reading older files.
    if (std::getenv("LUMIVOR_WRITE_GOLDEN") != nullptr) {
        ASSERT_TRUE(CDocumentFile::Save(built, FromUtf8(golden.string().c_str()), nullptr));
    }

    CLumivor& opened = *std::make_unique<CLumivor>(shell).release();
    std::unique_ptr<CLumivor> owner(&opened);
    const COpenResult result = CDocumentFile::Open(opened, FromUtf8(golden.string().c_str()));
    ASSERT_TRUE(result.ok) << Utf8(result.error);
    EXPECT_EQ(Describe(opened), expected);
    // Writes the opened document with the present code and reads that again, while the comparison
    // above tests the stored file itself.
    EXPECT_EQ(Describe(*Read(FileBytes(opened))), expected);
    // Makes sure that the compared text holds an image and a followed point; two equal texts that
    // lack them would prove little.
    EXPECT_NE(expected.find("image 40x30"), std::string::npos);
    EXPECT_NE(expected.find("follows 0.0.0"), std::string::npos);
}

TEST_F(DocumentFileTest, BackgroundImagesAreStoredVerbatimUpToTheLimitElseAsReducedJpeg)
{
    struct SCase {
        int w, h, noisyRows;
        const char* image;
        bool verbatim;
    };
    // The second and third pictures have the same three million pixels, but the 40 noisy rows make
    // the second too large when encoded. The size in bytes decides, not the number of pixels. The
    // reduced picture keeps its shape: 3000 x 1000 times 0.512 is 1536 x 512.
    const SCase cases[] = {
        {40, 30, 0, "image 40x30", true},
        {3000, 1000, 40, "image 1536x512", false},
        {1000, 3000, 0, "image 1000x3000", true}, // compresses below the limit
    };
    for (const SCase& c : cases) {
        CLumivor doc(shell);
        std::vector<uint8_t> encoded = EncodedPicture(c.w, c.h, c.noisyRows);
        BuildPicture(doc, encoded);
        // Checks the test's own input: if the encoder gave a size on the other side of the limit,
        // the case would test the wrong path.
        ASSERT_EQ(encoded.size() <= CDocumentFile::kMaxVerbatimImageBytes, c.verbatim) << c.w;
        std::unique_ptr<CLumivor> read = Read(FileBytes(doc));
        EXPECT_NE(Describe(*read).find(c.image), std::string::npos) << Describe(*read);
        const std::vector<uint8_t>& stored = read->Background().GetImageBytes();
        if (c.verbatim) {
            // Compares the encoded bytes, so decoding and encoding the same picture again would
            // fail here even if no pixel changed.
            EXPECT_EQ(stored, encoded);
        } else {
            ASSERT_GE(stored.size(), 2u);
            EXPECT_EQ(stored[0], 0xFF); // a JPEG
            EXPECT_EQ(stored[1], 0xD8);
            // The same picture the same way up: a pixel of the smooth part
            // keeps its colour.
            CPaint original, reduced;
            CMyFile a, b;
            ToStream(encoded, a);
            ToStream(stored, b);
            ASSERT_TRUE(original.LoadImage(a));
            ASSERT_TRUE(reduced.LoadImage(b));
            uint8_t o[3], r[3];
            // Both calls read the same spot: (1000, 750) of 3000 x 1000 and (512, 384) of 1536 x
            // 512, which is 0.512 times the first. The row lies off the middle, so a picture
            // stored upside down would be read at another place. The tolerance of 12 leaves room
            // for scaling and JPEG loss.
            original.GetPixel(c.w / 3, c.h * 3 / 4, o[0], o[1], o[2]);
            reduced.GetPixel(reduced.width / 3, reduced.height * 3 / 4, r[0], r[1], r[2]);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(o[k], r[k], 12) << "channel " << k;
        }
    }
}

TEST_F(DocumentFileTest, SnapshotRestoresTheStateItWasTakenOf)
{
    CLumivor& doc = MakeDocument();
    // All 100 rows are noisy, which keeps the encoded picture large; the size comparison below
    // depends on that.
    BuildPicture(doc, EncodedPicture(100, 100, 100));
    const std::string before = Describe(doc);
    CMyFile snapshot;
    CDocumentFile::WriteSnapshot(doc, snapshot);
    // The section alone: its size is the whole stream, and no image bytes.
    uint32_t size = 0;
    std::memcpy(&size, snapshot.GetBuffer(), 4);
    EXPECT_EQ(size, snapshot.GetLength());
    EXPECT_LT(snapshot.GetLength(), doc.Background().GetImageBytes().size());

    CMyFile again;
    // A second snapshot of the unchanged document must have the same bytes, so taking one may
    // neither alter the document nor store anything that varies from call to call.
    CDocumentFile::WriteSnapshot(doc, again);
    EXPECT_TRUE(snapshot.IsSameContent(again));

    // The document is emptied and filled with other blocks, so ReadSnapshot has to remove what it
    // finds as well as bring back the old state.
    doc.ResetDocument(false);
    AddSolidBlocks(doc, 2);
    CDocumentFile::ReadSnapshot(doc, snapshot);
    // The image was removed with the reset: it comes back only from its file,
    // which does not exist.
    std::string expected = before;
    // 13 is the length of "image 100x100". All the rest of the text must come back unchanged, the
    // background's path included.
    expected.replace(expected.find("image 100x100"), 13, "image none");
    EXPECT_EQ(Describe(doc), expected);
}

TEST_F(DocumentFileTest, SnapshotKeepsThePresentImageOfTheSamePath)
{
    CLumivor& doc = MakeDocument();
    BuildPicture(doc, EncodedPicture(40, 30));
    CMyFile snapshot;
    CDocumentFile::WriteSnapshot(doc, snapshot);
    // A change that the snapshot must undo: the opacity returns to the 77 that it had when the
    // snapshot was taken. Unlike in the test above, the document is not reset, so its image is
    // still present under the same path and is kept.
    doc.Background().opacity = 5;
    CDocumentFile::ReadSnapshot(doc, snapshot);
    EXPECT_TRUE(doc.Background().HasImage());
    EXPECT_EQ(doc.Background().opacity, 77);
}

TEST_F(DocumentFileTest, SavingTwiceWithRenderedPreviewsGivesIdenticalBytes)
{
    CLumivor& doc = MakeDocument();
    BuildPicture(doc, EncodedPicture(40, 30));
    doc.Start();
    std::vector<uint8_t> saves[2];
    // Each save gets a renderer and a stream of its own, so equal bytes mean that the preview does
    // not depend on what was rendered before.
    for (std::vector<uint8_t>& bytes : saves) {
        CPaintThreadPreview preview(20000);
        CMyFile out;
        out.Open(nullptr, kMemory);
        CDocumentFile::WriteFileBytes(doc, out, &preview);
        bytes = Bytes(out);
    }
    EXPECT_EQ(saves[0], saves[1]);
    // The file starts with a rendered preview of at most 64 pixels a side, not
    // the fallback.
    CMyFile file;
    ToStream(saves[0], file);
    // Leaves the stream just behind the preview, so the position is the preview's length and the
    // bytes before it form a complete PNG.
    CDocumentFile::SkipPreview(file);
    const uint32_t previewLength = file.GetPosition();
    EXPECT_GT(previewLength, 20u);
    CMyFile png;
    ToStream(std::vector<uint8_t>(saves[0].begin(), saves[0].begin() + previewLength), png);
    CPaint preview;
    ASSERT_TRUE(preview.LoadImage(png));
    // The longer side must be exactly 64, whichever of the two it is.
    EXPECT_EQ(std::max(preview.width, preview.height), 64);
    EXPECT_EQ(Describe(*Read(saves[0])), Describe(doc));
}

TEST_F(DocumentFileTest, NoPreviewFlagAndMissingRendererStoreTheFallback)
{
    CLumivor& doc = MakeDocument();
    // A working renderer is passed to the writer below, so the fallback can only come from this
    // flag. The null renderer is what FileBytes passes in the other tests.
    doc.NoPreview() = true;
    CPaintThreadPreview preview(20000);
    CMyFile out;
    out.Open(nullptr, kMemory);
    CDocumentFile::WriteFileBytes(doc, out, &preview);
    const std::vector<uint8_t> fallback = CDocumentFile::FallbackPreview();
    const std::vector<uint8_t> bytes = Bytes(out);
    // Has to come before std::equal, which reads as many bytes of the file as the fallback has.
    ASSERT_GT(bytes.size(), fallback.size());
    EXPECT_TRUE(std::equal(fallback.begin(), fallback.end(), bytes.begin()));
}

TEST_F(DocumentFileTest, LowerCaseEndChunkEndsThePreview)
{
    CLumivor& doc = MakeDocument();
    AddSolidBlocks(doc, 1);
    std::vector<uint8_t> bytes = FileBytes(doc);
    const char end[] = "IEND";
    // The search ends at end + 4 to leave out the terminating zero of the literal. The preview
    // stands first in the file, so the first match is its closing chunk.
    const auto chunk = std::search(bytes.begin(), bytes.end(), end, end + 4);
    ASSERT_NE(chunk, bytes.end());
    std::memcpy(&*chunk, "iend", 4);
    FixChecksum(bytes);
    EXPECT_EQ(ReadError(bytes), "");
}

// ---------------------------------------------------------------------------
// What a file may not do

TEST_F(DocumentFileTest, EveryFlippedByteFailsTheChecksum)
{
    CLumivor& doc = MakeDocument();
    AddSolidBlocks(doc, 1);
    const std::vector<uint8_t> good = FileBytes(doc);
    // Without this check a file that is refused for another reason could make the loop below look
    // meaningful.
    ASSERT_EQ(ReadError(good), "");
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<uint8_t> bad = good;
        // XOR with a value other than 0 changes the byte whatever it was, so each round really
        // differs from the good file. The last four rounds damage the stored checksum itself.
        bad[i] ^= 0x5A;
        CMyFile file;
        ToStream(bad, file);
        CLumivor target(shell);
        try {
            CDocumentFile::ReadFileBytes(target, file);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << "byte " << i << " read";
        } catch (const CString& text) {
            // The same message is expected for damage to the preview, the size or the signature,
            // so the checksum has to be compared before any of them is interpreted.
            EXPECT_EQ(Utf8(text), "Bad checksum!") << "byte " << i;
        }
    }
}

TEST_F(DocumentFileTest, VersionsAboveThreeTwoAreRefused)
{
    struct SCase {
        int32_t major, minor;
        const char* error;
    };
    // 4.0 and 3.0 show that major and minor count together: the minor number 0 is below 2 in both,
    // yet 4.0 is refused and 3.0 is read. The older versions are tried on the bytes of a file
    // written today, with just the two numbers changed.
    const SCase cases[] = {
        {3, 3, "Can not read file. File version is 3.3, while current version is 3.2"},
        {4, 0, "Can not read file. File version is 4.0, while current version is 3.2"},
        {3, 2, ""},
        {3, 0, ""},
        {2, 2, ""},
        {1, 1, ""},
    };
    CLumivor& doc = MakeDocument();
    const std::vector<uint8_t> good = FileBytes(doc);
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        Put(bytes, kMajor, c.major);
        Put(bytes, kMajor + 4, c.minor);
        FixChecksum(bytes);
        EXPECT_EQ(ReadError(bytes), c.error) << c.major << "." << c.minor;
    }

    // The reason is given in the painter's language.
    std::vector<uint8_t> newer = good;
    Put(newer, kMajor + 4, 3);
    FixChecksum(newer);
    // The language belongs to the process and not to this test. It is set back after a check that
    // does not end the test on failure, so later tests find their English messages even when the
    // text differs.
    GetDictionary().SelectLanguage(CDictionary::kChinese);
    EXPECT_EQ(ReadError(newer),
              "\xE6\x97\xA0\xE6\xB3\x95\xE8\xAF\xBB\xE5\x8F\x96\xE6\x96\x87\xE4\xBB\xB6\xE3\x80\x82"
              "\xE6\x96\x87\xE4\xBB\xB6\xE7\x89\x88\xE6\x9C\xAC\xE4\xB8\xBA 3.3\xEF\xBC\x8C"
              "\xE8\x80\x8C\xE5\xBD\x93\xE5\x89\x8D\xE7\x89\x88\xE6\x9C\xAC\xE4\xB8\xBA 3.2");
    GetDictionary().SelectLanguage(CDictionary::kEnglish);
}

TEST_F(DocumentFileTest, DamagedContentIsRefusedWithItsReason)
{
    const std::string badStream = Utf8(CString(kBadStreamMessage));
    const std::string badValue = Utf8(CString(kBadDocumentMessage));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct SCase {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string error;
    };
    // Two reasons are told apart. A size or count that the remaining bytes cannot hold gives the
    // bad stream message, and a number that can be read but not used gives the bad value message.
    // In a PNG the first chunk's length follows the 8-byte signature with its highest byte first,
    // so 0xFF at byte 8 declares more than four billion bytes. A section size of 2 is less than
    // the four bytes of the size field.
    const std::vector<SCase> cases = {
        {"signature", [](auto& b) { b[kSection + 4] = 'l'; }, "Can not read file. Bad signature!"},
        {"preview chunk length past the end", [](auto& b) { b[8] = 0xFF; }, badStream},
        {"section size past the end", [](auto& b) { Put<uint32_t>(b, kSection, 0x7FFFFFF0); }, badStream},
        {"section size below its own", [](auto& b) { Put<uint32_t>(b, kSection, 2); }, badStream},
        {"aspect ratio 0", [](auto& b) { Put(b, kAspect, 0.0); }, badValue},
        {"aspect ratio NaN", [=](auto& b) { Put(b, kAspect, nan); }, badValue},
        {"aspect ratio infinite", [=](auto& b) { Put(b, kAspect, inf); }, badValue},
        {"aspect ratio negative", [](auto& b) { Put(b, kAspect, -0.75); }, badValue},
        {"placement without width", [](auto& b) { Put(b, kPlacement + 16, 0.0); }, badValue},
        {"placement NaN", [=](auto& b) { Put(b, kPlacement + 8, nan); }, badValue},
        {"image byte count", [](auto& b) { Put<int32_t>(b, kImageCount, 0x10000000); }, badStream},
        {"block count", [](auto& b) { Put<int32_t>(b, kBlockCount, 0x01000000); }, badStream},
        {"negative block count", [](auto& b) { Put<int32_t>(b, kBlockCount, -1); }, badStream},
        {"tree item count", [](auto& b) { Put<int32_t>(b, kItemCount, 0x01000000); }, badStream},
        {"link count", [](auto& b) { Put<int32_t>(b, kLinkCount, 0x01000000); }, badStream},
    };
    CLumivor& doc = MakeDocument();
    const std::vector<uint8_t> good = FileBytes(doc);
    // Proves the offsets before they are used: 8 bytes of empty movie section and 4 of checksum
    // must reach exactly to the end. When the layout changes, this fails first, instead of the
    // cases below damaging the wrong fields.
    ASSERT_EQ(good.size(), kMovieChunk + 8 + 4);
    for (const SCase& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        FixChecksum(bytes);
        EXPECT_EQ(ReadError(bytes), c.error) << c.what;
    }
}

TEST_F(DocumentFileTest, ShortFilesAreBadFiles)
{
    // These are too short for the four bytes of a checksum, so the reader has to notice the length
    // before it looks for one.
    for (size_t length : {0, 1, 3}) {
        EXPECT_EQ(ReadError(std::vector<uint8_t>(length, 0)), Utf8(CString(kBadStreamMessage))) << length;
    }
    // Four zero bytes: the checksum of nothing matches, and there is no section.
    EXPECT_NE(ReadError(std::vector<uint8_t>(4, 0)), "");
}

TEST_F(DocumentFileTest, AStoredMovieFailsWithItsTypeName)
{
    CLumivor& doc = MakeDocument();
    std::vector<uint8_t> bytes = FileBytes(doc);
    // Replace the empty movie section by one that holds one movie "pan".
    bytes.resize(kMovieChunk);
    const std::u16string name = u"pan";
    // The chunk's size counts itself: 4 for the size, 4 for the count, 4 for the id, 4 for the
    // length of the name and 2 for each UTF-16 unit, which is 22 for "pan".
    const uint32_t chunk = 4 + 4 + 4 + 4 + 2 * static_cast<uint32_t>(name.size());
    auto append = [&](const void* data, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + n);
    };
    // The length of the name is given in UTF-16 units, 3 here, and not in bytes.
    const int32_t count = 1, id = 7, units = static_cast<int32_t>(name.size());
    append(&chunk, 4);
    append(&count, 4);
    append(&id, 4);
    append(&units, 4);
    append(name.data(), 2 * name.size());
    // The section's size must be written before the checksum's four bytes are added, because it
    // does not count them. With a 20-byte preview the data ends at 174 + 22 = 196, so the size is
    // 176 and the whole file has 200 bytes.
    Put<uint32_t>(bytes, kSection, static_cast<uint32_t>(bytes.size() - kSection));
    bytes.resize(bytes.size() + 4);
    FixChecksum(bytes);
    EXPECT_EQ(ReadError(bytes), "\"pan\" not recognized movie type!");
}

TEST_F(DocumentFileTest, CyclesOfParentsFollowersMasksAndEffectsAreBrokenOnReading)
{
    CLumivor& doc = MakeDocument();
    std::vector<CBlock*> blocks = AddSolidBlocks(doc, 2);
    CTreeItem* a = doc.Tree().FirstItemOf(blocks[0]);
    CTreeItem* b = doc.Tree().FirstItemOf(blocks[1]);
    // From here on each kind of link is set in both directions between the two blocks, their items
    // or their first points, so each forms the shortest loop of two.
    a->parent = b;
    b->parent = a;
    CCurvePoint* p = blocks[0]->head->points.head;
    CCurvePoint* q = blocks[1]->head->points.head;
    p->followed = q;
    q->followed = p;
    blocks[0]->mask = blocks[1];
    blocks[1]->mask = blocks[0];
    for (int i = 0; i < 2; ++i) {
        blocks[i]->colorMode = 4;
        blocks[i]->targets.AddTailNode()->item = blocks[1 - i];
    }
    std::unique_ptr<CLumivor> read = Read(FileBytes(doc));

    int roots = 0;
    for (CTreeItem* item = read->Tree().head; item != nullptr; item = CTree::GetNext(item)) {
        const CTreeItem* walker = item;
        // A sound chain of two items has at most two steps, so ten can only mean a loop. The
        // assertion ends the test there, where a plain walk would never end.
        for (int steps = 0; walker != nullptr; walker = walker->parent)
            ASSERT_LT(++steps, 10) << "parents loop";
        roots += item->parent == nullptr;
    }
    EXPECT_GE(roots, 1);
    int followers = 0, masks = 0, targets = 0;
    for (CBlock* block : read->AllBlocks()) {
        followers += block->head->points.head->followed != nullptr;
        masks += block->mask != nullptr;
        targets += block->targets.count;
    }
    // One of the two links must remain: 0 would mean that the reader dropped the sound link with
    // the one that closes the loop, 2 that the loop is still there.
    EXPECT_EQ(followers, 1);
    EXPECT_EQ(masks, 1);
    EXPECT_EQ(targets, 1);
}

TEST_F(DocumentFileTest, FailedOpenLeavesTheDocumentAsItWas)
{
    CLumivor& doc = MakeDocument();
    BuildPicture(doc, EncodedPicture(40, 30));
    doc.Path() = u"/somewhere/kept.lumivor";
    const std::string before = Describe(doc);

    CLumivor other(shell);
    AddSolidBlocks(other, 3);
    std::vector<uint8_t> bytes = FileBytes(other);
    // One changed bit in the middle is enough for the checksum to fail, while the file can still
    // be found and loaded.
    bytes[bytes.size() / 2] ^= 1;
    const CString damaged = PathOf("damaged.lumivor");
    // The stream is a temporary, closed at the end of this statement, so the whole file is on disk
    // before Open reads it.
    std::ofstream(folder / "damaged.lumivor", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    struct SCase {
        CString path;
        const char* error;
    };
    // The third path is the folder itself: it exists but is no file, and gives the same message as
    // a missing one.
    const SCase cases[] = {
        {damaged, "Bad checksum!"},
        {PathOf("missing.lumivor"), "Can not open file."},
        {FromUtf8(folder.string().c_str()), "Can not open file."},
    };
    // The cases share one document, so each of them also starts from what the failed one before it
    // left.
    for (const SCase& c : cases) {
        const COpenResult result = CDocumentFile::Open(doc, c.path);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(Utf8(result.error), c.error);
        EXPECT_EQ(Describe(doc), before);
        EXPECT_EQ(doc.Path(), u"/somewhere/kept.lumivor");
    }
}

TEST_F(DocumentFileTest, OpenReplacesTheDocumentAndTakesThePath)
{
    CLumivor& doc = MakeDocument();
    AddSolidBlocks(doc, 2);
    // Points at a block that the opening replaces; the selection has to be cleared, or it would
    // keep a pointer to a block the document no longer has.
    doc.Selection().block = doc.AllBlocks()[0];
    CLumivor other(shell);
    BuildPicture(other, EncodedPicture(40, 30));
    const CString path = PathOf("other.lumivor");
    ASSERT_TRUE(CDocumentFile::Save(other, path, nullptr));

    const COpenResult result = CDocumentFile::Open(doc, path);
    ASSERT_TRUE(result.ok) << Utf8(result.error);
    EXPECT_EQ(Describe(doc), Describe(other));
    EXPECT_EQ(doc.Path(), path);
    EXPECT_EQ(doc.Selection().block, nullptr);
}

TEST_F(DocumentFileTest, SaveThatCannotWriteKeepsTheOldFileAndLeavesNoTemporary)
{
    CLumivor& doc = MakeDocument();
    AddSolidBlocks(doc, 1);
    EXPECT_FALSE(CDocumentFile::Save(doc, PathOf("no/such/folder/x.lumivor"), nullptr));

    const CString path = PathOf("kept.lumivor");
    ASSERT_TRUE(CDocumentFile::Save(doc, path, nullptr));
    // Takes the right to write from the folder, not from the file. A save that overwrote the old
    // file in place would still succeed, so the expected refusal also shows that a save needs a
    // new file in the folder.
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    const bool refused = ::access(folder.c_str(), W_OK) != 0; // root may write anyway
    AddSolidBlocks(doc, 1);
    const bool saved = CDocumentFile::Save(doc, path, nullptr);
    EXPECT_EQ(saved, !refused);
    // Given back before the checks that follow, so that the folder can be emptied again when the
    // test is over.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 1); // no temporary file is left behind
    CLumivor reread(shell);
    ASSERT_TRUE(CDocumentFile::Open(reread, path).ok);
    // Two blocks when the second save went through, as it does for root, else the one block of the
    // first save.
    EXPECT_EQ(reread.BlockCount(), saved ? 2 : 1);
}

// ---------------------------------------------------------------------------
// Product information

TEST(ProductInformationTest, RecordReadsTheSecondAuthorAndOnlyKnownChoices)
{
    CMyFile file;
    file.Open(nullptr, kMemory);
    file.mode = CMyFile::kModeWrite;
    // The order is that of the record: name, first author, description, second author, sex, age
    // group, occupation, race, style. The two authors differ to show which one is kept.
    const char16_t* texts[] = {u"Name", u"First",  u"About", u"Second",      u"Female",
                               u"Teen", u"Artist", u"",      u"My own style"};
    for (const char16_t* text : texts) {
        CString value(text);
        file.SerializeString(value);
    }
    file.SeekToBegin();
    file.mode = CMyFile::kModeRead;
    CProductInformation info;
    info.SetDefaults();
    info.Serialize(file);
    EXPECT_EQ(info.productName.text, u"Name");
    EXPECT_EQ(info.productor.text, u"Second");
    EXPECT_EQ(info.description.text, u"About");
    ASSERT_EQ(info.sex.selection.size(), 1u);
    EXPECT_EQ(CString(info.sex.selection[0]), u"Female");
    EXPECT_TRUE(info.ageGroup.selection.empty()); // "Teen" is not an option
    EXPECT_TRUE(info.occupation.IsSelected(u"Artist"));
    // An empty stored text must give no value at all, not a value that is empty.
    EXPECT_TRUE(info.race.values.empty());
    // A text outside the options is kept as the user's own value for the style, while the age
    // group above drops it.
    ASSERT_NE(info.style.GetUserValue(), nullptr);
    EXPECT_EQ(*info.style.GetUserValue(), u"My own style");
}

TEST(ProductInformationTest, DefaultsNameTheLoggedInUserOrAnonymous)
{
    CProductInformation info;
    // Both choices are set first, so the empty ones below show that SetDefaults clears what was
    // there.
    info.sex.SetValue(u"Male");
    info.race.SetValue(u"Ghost");
    info.SetDefaults();
    EXPECT_EQ(info.productor.text, u"Anonymous");
    EXPECT_TRUE(info.sex.selection.empty());
    EXPECT_TRUE(info.race.values.empty());
    CProductInformation::SetUserNameSource([] { return CString(u"kim"); });
    info.SetDefaults();
    // Removed before the check, so that no later test sees "kim" as the logged-in user.
    CProductInformation::SetUserNameSource(nullptr);
    EXPECT_EQ(info.productor.text, u"kim");
}

TEST(ProductInformationTest, UserTextsCannotCarryTheListSeparator)
{
    CProductInformation info;
    // The separator within the user's text is stored with one letter changed, "seperater" to
    // "seperator", so it no longer splits a list. The value then lists the user's text and the
    // chosen option with a comma between them.
    info.style.SetUserValue(u"a/*seperater*/b", true);
    info.style.Select(u"Cubism", true);
    CString value;
    info.style.GetValue(value);
    EXPECT_EQ(value, u"a/*seperator*/b,Cubism");
    info.style.SetUserValue(u"", false);
    info.style.GetValue(value);
    EXPECT_EQ(value, u"Cubism");
}

TEST(ProductInformationTest, DialogAnswerSetsTheSevenEditableFieldsAndTheRecordKeepsThem)
{
    CProductInformation info;
    info.SetDefaults();
    info.productor.text = u"kim";
    info.structurePrice.low = 5;
    // The page escapes each text; a sex that is no option clears the choice,
    // an occupation of the user's own becomes the only value.
    info.sex.SetValue(u"Male");
    // The answers stand in a fixed order: name, description, sex, age group, occupation, race,
    // style. %XX stands for one character and %uXXXX for a UTF-16 unit, so "A%2cb%3bc.d" becomes
    // "A,b;c.d".
    info.SetFromDialog(
        {u"My%20picture%20%u4e00", u"A%2cb%3bc.d", u"Robot", u"Child", u"Sky%20painter", u"", u"Cubism"});
    EXPECT_EQ(info.productName.text, u"My picture \u4e00");
    EXPECT_EQ(info.description.text, u"A,b;c.d");
    EXPECT_TRUE(info.sex.selection.empty());
    ASSERT_EQ(info.ageGroup.selection.size(), 1u);
    EXPECT_EQ(CString(info.ageGroup.selection[0]), u"Child");
    ASSERT_NE(info.occupation.GetUserValue(), nullptr);
    EXPECT_EQ(*info.occupation.GetUserValue(), u"Sky painter");
    EXPECT_TRUE(info.race.values.empty());
    EXPECT_TRUE(info.style.IsSelected(u"Cubism"));
    // The author and the price are not among the seven answers, so both keep what was set before
    // the dialog.
    EXPECT_EQ(info.productor.text, u"kim");
    EXPECT_EQ(info.structurePrice.low, 5);

    // A short answer changes only the fields it reaches.
    info.SetFromDialog({u"Renamed"});
    EXPECT_EQ(info.productName.text, u"Renamed");
    EXPECT_EQ(info.description.text, u"A,b;c.d");

    CMyFile file;
    file.Open(nullptr, kMemory);
    file.mode = CMyFile::kModeWrite;
    info.Serialize(file);
    file.SeekToBegin();
    file.mode = CMyFile::kModeRead;
    CProductInformation reread;
    reread.Serialize(file);
    EXPECT_TRUE(reread == info);
}

// ---------------------------------------------------------------------------
// A save killed at any moment

namespace {

// The parent passes the target's path and the number of the pipe's writing end through these two
// variables; the child finds both after exec, which keeps the environment.
constexpr char kSaverEnv[] = "LUMIVOR_SAVER_PATH";
constexpr char kSaverReadyEnv[] = "LUMIVOR_SAVER_READY_FD";

// A large picture whose product name tells which of two saves it is.
void BuildLargePicture(CLumivor& doc, const char16_t* name)
{
    // The checks after each kill expect these 20 blocks. The noisy picture adds to the work of a
    // save, which gives the kill time to fall within one.
    AddSolidBlocks(doc, 20);
    doc.Background().LoadFromBytes(EncodedPicture(1200, 800, 60));
    doc.GetProductInformation().productName.text = name;
}

} // namespace

// Run as a child process by the test below: saves two versions of a large
// picture over the same file until it is killed.
TEST(DocumentFileKill, SaverChild)
{
    // In a normal run of all the tests the variable is not set and the test skips itself;
    // otherwise it would never end.
    const char* target = std::getenv(kSaverEnv);
    if (target == nullptr)
        GTEST_SKIP() << "run by KilledSaveLeavesTheOldOrTheNewFile";
    // No fixture: a killed child leaves nothing behind to clean up.
    CSilentDocumentShell shell;
    CLumivor doc(shell);
    BuildLargePicture(doc, u"A");
    const char* ready = std::getenv(kSaverReadyEnv);
    // Has no end of its own: the parent's SIGKILL stops it.
    for (int i = 0;; ++i) {
        // Starts with "B", because the file that the parent saved holds "A"; from then on each
        // save replaces the other version.
        doc.GetProductInformation().productName.text = i % 2 ? u"A" : u"B";
        const auto start = std::chrono::steady_clock::now();
        CDocumentFile::Save(doc, FromUtf8(target), nullptr);
        // Reported once, after the first save, so the message also tells the parent that the child
        // is up and saving.
        if (i == 0 && ready != nullptr) {
            // Tells the parent how long one save takes, in microseconds.
            const int64_t micros = std::chrono::duration_cast<std::chrono::microseconds>(
                                       std::chrono::steady_clock::now() - start)
                                       .count();
            [[maybe_unused]] ssize_t n = ::write(std::atoi(ready), &micros, sizeof micros);
        }
    }
}

TEST_F(DocumentFileTest, KilledSaveLeavesTheOldOrTheNewFile)
{
    const std::filesystem::path target = folder / "killed.lumivor";
    CLumivor& doc = MakeDocument();
    BuildLargePicture(doc, u"A");
    // Puts a whole file in place first, so there is an old version to fall back on even when the
    // first kill comes early.
    ASSERT_TRUE(CDocumentFile::Save(doc, FromUtf8(target.string().c_str()), nullptr));
    // A fixed seed gives the same sequence of random numbers in each run; the delays still vary
    // with the measured time of a save.
    std::mt19937 random(42);
    // About three seconds, and at least three kills however slow the build.
    const auto start = std::chrono::steady_clock::now();
    int kills = 0;
    // Goes on for three seconds, and after that only while fewer than three kills were made and 20
    // seconds have not passed. If one round takes 4 seconds, it stops after the third, at 12.
    auto goOn = [&] {
        const auto spent = std::chrono::steady_clock::now() - start;
        return spent < std::chrono::seconds(3) || (kills < 3 && spent < std::chrono::seconds(20));
    };
    while (goOn()) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            ::setenv(kSaverEnv, target.c_str(), 1);
            ::setenv(kSaverReadyEnv, std::to_string(pipeFds[1]).c_str(), 1);
            // Sends the child's test output to nowhere, so that it does not mix with the parent's.
            const int quiet = ::open("/dev/null", O_WRONLY);
            ::dup2(quiet, 1);
            ::dup2(quiet, 2);
            ::execl("/proc/self/exe", "document_tests", "--gtest_filter=DocumentFileKill.SaverChild",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        // Once the child has saved once, kill it somewhere within its next two saves.
        int64_t micros = 0;
        // The parent has closed its own writing end, so a child that ends without a message makes
        // read return 0 instead of blocking for ever; started is then false and the kill follows
        // at once.
        const bool started = ::read(pipeFds[0], &micros, sizeof micros) == sizeof micros;
        ::close(pipeFds[0]);
        // The delay runs from 0 to twice the time of one save: for 50,000 microseconds the
        // remainder by 100,001 gives 0 to 100,000.
        if (started)
            std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * micros + 1)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The wait has to come before the file is read, so that the child can no longer write. A
        // child that ended by itself, for example with 127 after a failed exec, was not killed by
        // a signal and ends the test here.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the saver ended by itself";
        ++kills;
        CLumivor reread(shell);
        // A file cut off or mixed from two versions would fail its checksum, so a successful Open
        // shows that one version is there as a whole.
        const COpenResult result = CDocumentFile::Open(reread, FromUtf8(target.string().c_str()));
        ASSERT_TRUE(result.ok) << Utf8(result.error) << " after kill " << kills;
        const CString name = reread.GetProductInformation().productName.text;
        // Either name is right, since the kill may fall before or after the new file takes the old
        // one's place.
        EXPECT_TRUE(name == u"A" || name == u"B");
        EXPECT_EQ(reread.BlockCount(), 20);
    }
    EXPECT_GE(kills, 3);
}

// ---------------------------------------------------------------------------
// Small files that declare much

namespace {

// The peak resident memory of the process so far, in bytes.
int64_t PeakResidentBytes()
{
    // Linux gives ru_maxrss in units of 1024 bytes. It is a high-water mark that never falls, so
    // callers compare a reading from before the work with one from after it.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<int64_t>(usage.ru_maxrss) * 1024;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// A background picture is refused from its header when it has more pixels
// than the background takes, before a pixel is decoded: a 68-byte picture
// declaring 12000 x 12000 pixels took seconds and gigabytes to open. The
// limits on time and memory are far from both the old figures and the new.
TEST_F(DocumentFileTest, OversizedBackgroundPicturesAreRefusedFromTheirHeader)
{
    struct Case {
        int32_t width, height;
        bool loads;
    };
    // 8193 x 8192 has just 8192 pixels more than a square of 8192, so the smaller refused picture
    // tests close to that size and the other one far above it.
    const Case cases[] = {{2, 2, true}, {3000, 1000, true}, {8193, 8192, false}, {12000, 12000, false}};
    for (const Case& c : cases) {
        CBackground background;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(background.LoadFromBytes(RunLengthBmp(c.width, c.height)), c.loads) << c.width;
        EXPECT_EQ(background.HasImage(), c.loads) << c.width;
        if (c.loads) {
            EXPECT_EQ(background.GetBufferWidth(), c.width);
        } else {
            EXPECT_LT(SecondsSince(start), 1.0) << c.width;
        }
    }

    // In a document: the document opens, without its background picture.
    CLumivor& doc = MakeDocument();
    AddSolidBlocks(doc, 2);
    const std::vector<uint8_t> bytes =
        DocumentFileWithBackgroundBytes(doc, RunLengthBmp(2, 2), RunLengthBmp(12000, 12000), FileBytes);
    ASSERT_FALSE(bytes.empty());
    // Read after the file's bytes are built, so the preparation does not count towards the growth.
    const int64_t peak = PeakResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<CLumivor> read = Read(bytes);
    EXPECT_LT(SecondsSince(start), 1.0);
    // 12000 x 12000 pixels at three bytes each would take 432,000,000 bytes, well above this limit
    // of 268,435,456, so decoding the picture would show.
    EXPECT_LT(PeakResidentBytes() - peak, int64_t{256} << 20);
    EXPECT_FALSE(read->Background().HasImage());
    EXPECT_EQ(read->BlockCount(), 2);
}

// A large file is refused by its size and its first bytes before it is read:
// 3 GB that are no document took 20 s and 3 GB of memory, and the crash path
// where the memory could not be had. The files are sparse.
TEST_F(DocumentFileTest, LargeFilesAreRefusedBeforeTheyAreRead)
{
    CLumivor& doc = MakeDocument();
    AddSolidBlocks(doc, 1);
    const std::string before = Describe(doc);
    struct Case {
        const char* name;
        uintmax_t size;
        bool signature;
    };
    // The first file has the wrong size and the wrong start, the second only the wrong size, the
    // third only the wrong start, so each reason is also tested alone.
    const Case cases[] = {
        {"zeros.lumivor", uintmax_t{3} << 30, false},
        {"signed.lumivor", uintmax_t{3} << 30, true},
        {"small.lumivor", 100, false},
    };
    for (const Case& c : cases) {
        const std::filesystem::path file = folder / c.name;
        {
            // The inner block closes the stream before the file is resized; the signature might
            // otherwise still be in its buffer.
            std::ofstream out(file, std::ios::binary);
            if (c.signature)
                out.write(reinterpret_cast<const char*>(CDocumentFile::kPngSignature),
                          sizeof(CDocumentFile::kPngSignature));
        }
        // Extends the file with zeros, which take next to no room on a file system with sparse
        // files.
        std::filesystem::resize_file(file, c.size);
        const int64_t peak = PeakResidentBytes();
        const auto start = std::chrono::steady_clock::now();
        CMyFile bytes;
        EXPECT_FALSE(CDocumentFile::LoadDocumentFile(PathOf(c.name), bytes)) << c.name;
        // Loads the file a second time, now through Open; both calls together have to stay within
        // the limits on time and memory.
        const COpenResult result = CDocumentFile::Open(doc, PathOf(c.name));
        EXPECT_LT(SecondsSince(start), 1.0) << c.name;
        EXPECT_LT(PeakResidentBytes() - peak, int64_t{64} << 20) << c.name;
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(Utf8(result.error), "Can not open file.") << c.name;
        EXPECT_EQ(Describe(doc), before) << c.name;
        std::filesystem::remove(file);
    }

    // A document begins with the signature of its preview and is loaded.
    const CString saved = PathOf("saved.lumivor");
    ASSERT_TRUE(CDocumentFile::Save(doc, saved, nullptr));
    CMyFile bytes;
    EXPECT_TRUE(CDocumentFile::LoadDocumentFile(saved, bytes));
    // The stream must hold the whole file, not just the first bytes that were checked.
    EXPECT_EQ(bytes.GetLength(), std::filesystem::file_size(folder / "saved.lumivor"));
}
