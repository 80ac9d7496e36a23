// make_shop_seed: fills a shop state folder for lumivor_shop_server --state
// with three users and 25 published products, so that a client round has
// something to log in to, search (two pages of 20), look at and buy.
//
//   make_shop_seed <state folder>
//
// Each product is a real document made and saved by the document code (a few
// solid blocks in colours of its own, the product id as its work id, its
// product information filled), with its three previews exported by the
// document's paint thread as JPEG pictures; the folder also gets the shop's
// "not published" picture (www/shop/not_published.png) and the pictures the
// shop's pages show (tools/shop_pictures.h), and the advertisement that the
// shop window's panel shows beside the pages (advertisement.html, which the
// server tells as inline HTML). A folder that already
// holds a database is refused, so a shop's data is never overwritten.
//
// The users and passwords (they pass the login form's rules):
//   alice_painter  Paint_2024!   produced and owns every product; a VIP
//                                member, so her space (100 products) has
//                                room for the pictures she publishes next
//   bob_buyer      Buy_Art#2024  100.00 USD, 500.00 CNY to spend
//   carol_viewer   See@Shop2024  50.00 USD
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <chrono>
#include <cstring>
#include <ctime>
#include <utility>
#include <cstdio>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "document/file/document_file.h"
#include "document/file/image_export.h"
#include "document/file/product_information.h"
#include "document/lumivor.h"
#include "foundation/text/text_utilities.h"
#include "shop/server/shop_database.h"
#include "shop/server/shop_pages.h"
#include "shop/server/shop_server.h"
#include "shop_pictures.h"

namespace {

constexpr int kProductCount = 25;

// The advertisement: HTML for the panel of 200 x 300 pixels beside the pages,
// which draws it itself and fetches nothing it names. The search it suggests
// is of words in every product's description: the word search reads names
// and descriptions, not the maker's name.
constexpr char kAdvertisementHtml[] =
    "<html><body style=\"background-color:#fbf4e4; color:#3a3226; font-family:sans-serif\">\n"
    "<p style=\"font-size:15px\"><b>New in the shop</b></p>\n"
    "<p>25 pictures by alice_painter, each with its structure for sale.</p>\n"
    "<p>Buy a picture's structure to see how it is painted, or its edit right to paint on it "
    "yourself.</p>\n"
    "<p><i>Search for \"seed picture\" to see them all.</i></p>\n"
    "</body></html>\n";
constexpr int kPreviewSize = 200;
constexpr int kBigPreviewSize = 1024;
// Products made at once, by worker processes with a document each.
constexpr int kSeedWorkers = 3;

struct SeedUser {
    const char* name;
    const char* password;
    int64_t usdCents;
    int64_t cnyCents;
    int vipLevel; // 0: an ordinary member, whose space holds 20 products
};

constexpr SeedUser kUsers[] = {
    {"alice_painter", "Paint_2024!", 0, 0, 1},
    {"bob_buyer", "Buy_Art#2024", 10000, 50000, 0},
    {"carol_viewer", "See@Shop2024", 5000, 0, 0},
};

constexpr const char16_t* kNames[] = {u"Sunrise", u"Harbour", u"Meadow",   u"Portrait", u"Lantern",
                                      u"Orchard", u"Glacier", u"Festival", u"Window",   u"Garden"};
constexpr const char* kSexes[] = {"Male", "Female"};
constexpr const char* kAgeGroups[] = {"Baby", "Child", "Youth", "Mature", "Aged"};
constexpr const char* kOccupations[] = {"Artist", "Teacher", "Farmer", "Scientist", "Waiter"};
constexpr const char* kRaces[] = {"Hybrid", "Fairy", "Ghost"};
constexpr const char* kStyles[] = {"Realistic", "Cartoon", "Impressionism", "Cubism", "Minimalism"};

QString ToQString(const CString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.GetString()), text.GetLength());
}

CString ToCString(const QString& text)
{
    return CString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int>(text.size()));
}

class CNeverStop : public CStopExportWait {
public:
    bool ShouldStop() override { return false; }
};

// One picture of the document, encoded as a JPEG; empty on a failure.
QByteArray ExportPicture(CLumivor& document, int size, bool background)
{
    CImageExport image(document.PaintThread(), document.Background().GetColours());
    CNeverStop stop;
    CExportSettings settings;
    settings.size = size;
    settings.format = kExportFormatJpeg;
    settings.tablecloth = true;
    settings.canvas = true;
    settings.backgroundImage = background;
    if (!image.StartExport(settings, stop))
        return QByteArray();
    while (!image.IsFinished())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    CMyFile out;
    out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
    if (!image.IsOk() || !image.Encode(out))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(out.GetBuffer()),
                      static_cast<qsizetype>(out.GetLength()));
}

// The product id of product i: a fixed GUID, so that every seed is the same.
GUID ProductGuid(int i)
{
    GUID guid{};
    guid.Data1 = 0x5EED0000u + static_cast<uint32_t>(i);
    guid.Data2 = 0x1234;
    guid.Data3 = 0x4abc;
    for (int k = 0; k < 8; ++k)
        guid.Data4[k] = static_cast<uint8_t>(0x80 + i * 8 + k);
    return guid;
}

// The document of product i: solid blocks whose number, place and colours
// differ from one product to the next. One document serves every product
// (emptied first), so its paint thread keeps its work grids from one export
// to the next.
void BuildDocument(CLumivor& document, int i, const GUID& guid, const ShopProductRecord& record)
{
    document.ResetDocument(true);
    document.BeginEdit(nullptr, nullptr);
    const int blocks = 2 + i % 4;
    for (int b = 0; b < blocks; ++b) {
        CBlock* block = document.AddNewBlock(BlockTypeSolid);
        const double x = 0.1 + 0.7 * b / blocks;
        const double y = 0.1 + 0.05 * ((i + b) % 5);
        CCurve* curve = block->AddNew();
        for (const auto& [px, py] : {std::pair{x, y}, std::pair{x + 0.25, y + 0.05},
                                     std::pair{x + 0.2, y + 0.6}, std::pair{x - 0.05, y + 0.5}}) {
            CCurvePoint* point = curve->AddPoint();
            point->x = px;
            point->y = py;
        }
        block->colorPair.first =
            CRgba{static_cast<uint8_t>(40 + 37 * i % 200), static_cast<uint8_t>(60 + 53 * b % 180),
                  static_cast<uint8_t>(90 + 29 * (i + b) % 160), 255};
        block->colorPair.second = CRgba{255, static_cast<uint8_t>(200 - 7 * i), 180, 255};
        document.Tree().FindOrAddBlockItem(block);
    }
    std::memcpy(document.WorkId().data(), &guid, sizeof(GUID));
    CProductInformation& info = document.GetProductInformation();
    info.productName.text = ToCString(record.name);
    info.description.text = ToCString(record.discription);
    info.productor.text = ToCString(record.productor);
    info.sex.SetValue(ToCString(record.sex));
    info.ageGroup.SetValue(ToCString(record.ageGroup));
    info.occupation.SetValue(ToCString(record.occupation));
    info.race.SetValue(ToCString(record.race));
    info.style.SetValue(ToCString(record.style));
    document.EndEdit();
}

// The record of product i.
ShopProductRecord SeedRecord(int i)
{
    const int64_t start = 1700000000; // 2023-11-14, so the dates read as past ones
    ShopProductRecord record;
    record.id = ToQString(GuidToString(ProductGuid(i)));
    record.name = QString::fromUtf16(kNames[i % 10]) + QStringLiteral(" %1").arg(i + 1);
    record.discription = QStringLiteral("Seed picture number %1 of the shop.").arg(i + 1);
    record.productor = QStringLiteral("alice_painter");
    record.owner = record.productor;
    record.sex = QLatin1String(kSexes[i % 2]);
    record.ageGroup = QLatin1String(kAgeGroups[i % 5]);
    record.occupation = QLatin1String(kOccupations[i % 5]);
    record.race = QLatin1String(kRaces[i % 3]);
    record.style = QLatin1String(kStyles[i % 5]);
    record.aspectRatio = CLumivor::kDefaultAspect;
    record.clicks = 3 * i;
    record.createTime = start + 86400ll * i;
    record.publishTime = record.createTime + 3600;
    // Every third product is not for sale; the others cost a little.
    record.readStructureCents = i % 3 == 2 ? -100 : 100 + 50 * i;
    record.editCents = i % 3 == 2 ? -100 : 1000 + 100 * i;
    record.editCurrency = i % 4 == 1 ? QStringLiteral("CNY") : QStringLiteral("USD");
    return record;
}

// The file of product i's source f that a worker leaves in the parts folder.
QString PartPath(const QDir& parts, int i, size_t f)
{
    return parts.filePath(QStringLiteral("%1_%2.bin").arg(i).arg(f));
}

// A worker: the products w, w + kSeedWorkers, ... with one document, their
// files (in the order of kProductFileSources) written to the parts folder.
bool MakeProducts(const QDir& parts, int w)
{
    CSilentDocumentShell shell;
    CLumivor document(shell);
    document.Start();
    const QString documentPath = parts.filePath(QStringLiteral("document_%1.lumivor").arg(w));
    bool ok = true;
    for (int i = w; ok && i < kProductCount; i += kSeedWorkers) {
        BuildDocument(document, i, ProductGuid(i), SeedRecord(i));
        QFile saved(documentPath);
        ok = CDocumentFile::Save(document, ToCString(documentPath), true) && saved.open(QIODevice::ReadOnly);
        if (!ok)
            break;
        const QByteArray files[] = {saved.readAll(), ExportPicture(document, kPreviewSize, true),
                                    ExportPicture(document, kPreviewSize, false),
                                    ExportPicture(document, kBigPreviewSize, true)};
        for (size_t f = 0; ok && f < std::size(files); ++f) {
            QFile part(PartPath(parts, i, f));
            ok = !files[f].isEmpty() && part.open(QIODevice::WriteOnly) &&
                 part.write(files[f]) == files[f].size();
        }
    }
    document.StopBackgroundThreads();
    QFile::remove(documentPath);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_shop_seed <state folder>\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const QString databasePath = folder.filePath(QStringLiteral("shop.sqlite"));
    const QDir parts(folder.filePath(QStringLiteral("seed_parts")));
    if (!folder.mkpath(QStringLiteral("www/shop")) || QFile::exists(databasePath) || !parts.mkpath(".")) {
        std::fprintf(stderr, "make_shop_seed: %s cannot be made or holds a shop already\n", argv[1]);
        return 1;
    }
    // The products are made by worker processes, each with a document of its
    // own: the document code keeps process-wide state (its allocators, the
    // time zone) that one program's one document uses alone. They start
    // before this process has any thread.
    std::fflush(nullptr);
    std::vector<pid_t> workers;
    for (int w = 0; w < kSeedWorkers; ++w) {
        const pid_t pid = fork();
        if (pid == 0)
            _exit(MakeProducts(parts, w) ? 0 : 1);
        if (pid > 0)
            workers.push_back(pid);
    }
    bool made = workers.size() == static_cast<size_t>(kSeedWorkers);
    for (const pid_t pid : workers) {
        int status = 0;
        made = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && made;
    }
    if (!made) {
        std::fprintf(stderr, "make_shop_seed: the products could not be made\n");
        QDir(parts).removeRecursively();
        return 1;
    }
    QCoreApplication application(argc, argv);
    CShopDatabase database;
    QString error;
    if (!database.Open(databasePath, error)) {
        std::fprintf(stderr, "make_shop_seed: %s\n", qPrintable(error));
        return 1;
    }
    CShopPages pages(database);
    CShopTransaction transaction(database);
    for (const SeedUser& user : kUsers) {
        if (!pages.CreateUser(QLatin1String(user.name), QLatin1String(user.password), error) ||
            !pages.SetBalance(QLatin1String(user.name), QStringLiteral("USD"), user.usdCents) ||
            (user.cnyCents != 0 &&
             !pages.SetBalance(QLatin1String(user.name), QStringLiteral("CNY"), user.cnyCents))) {
            std::fprintf(stderr, "make_shop_seed: user %s: %s\n", user.name, qPrintable(error));
            return 1;
        }
        // A membership of ten years: the seed outlives any test or trial.
        constexpr int64_t kTenYears = int64_t{10} * 366 * 24 * 3600;
        if (user.vipLevel != 0 &&
            !database.Execute(
                "UPDATE users SET vip_level = ?, vip_expire = ? WHERE name = ?",
                {user.vipLevel,
                 QVariant::fromValue<qint64>(static_cast<qint64>(std::time(nullptr)) + kTenYears),
                 QLatin1String(user.name)})) {
            std::fprintf(stderr, "make_shop_seed: user %s: no membership\n", user.name);
            return 1;
        }
    }

    // The picture of a product that is not published: a small grey square.
    {
        CPaint picture;
        picture.SetSize(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                picture.SetPixel(x, y, 200, 200, 200, (x + y) % 16 < 8 ? 255 : 160);
        CMyFile out;
        out.Open(nullptr, CMyFile::kOpenRead | CMyFile::kOpenWrite | CMyFile::kOpenMemory);
        QFile file(folder.filePath(QStringLiteral("www/shop/not_published.png")));
        if (!picture.SaveImage(out, kExportFormatPng) || !file.open(QIODevice::WriteOnly) ||
            file.write(reinterpret_cast<const char*>(out.GetBuffer()),
                       static_cast<qint64>(out.GetLength())) != static_cast<qint64>(out.GetLength())) {
            std::fprintf(stderr, "make_shop_seed: cannot write the not-published picture\n");
            return 1;
        }
    }

    if (!WriteShopPictures(folder.filePath(QStringLiteral("www/shop")), error)) {
        std::fprintf(stderr, "make_shop_seed: %s\n", qPrintable(error));
        return 1;
    }
    QFile advertisement(folder.filePath(QLatin1String(kStateAdvertisementFile)));
    static_assert(sizeof(kAdvertisementHtml) - 1 <= kMaxAdvertisementHtmlBytes);
    if (!advertisement.open(QIODevice::WriteOnly) ||
        advertisement.write(kAdvertisementHtml) != static_cast<qint64>(sizeof(kAdvertisementHtml) - 1)) {
        std::fprintf(stderr, "make_shop_seed: cannot write the advertisement\n");
        return 1;
    }

    for (int i = 0; i < kProductCount; ++i) {
        const ShopProductRecord record = SeedRecord(i);
        bool ok = pages.StoreProduct(record);
        for (size_t f = 0; ok && f < std::size(kProductFileSources); ++f) {
            QFile part(PartPath(parts, i, f));
            ok = part.open(QIODevice::ReadOnly) &&
                 pages.StoreProductFile(record.id, QLatin1String(kProductFileSources[f]), part.readAll());
        }
        if (!ok) {
            std::fprintf(stderr, "make_shop_seed: cannot store product %d\n", i + 1);
            return 1;
        }
    }
    QDir(parts).removeRecursively();
    if (!transaction.Commit()) {
        std::fprintf(stderr, "make_shop_seed: cannot store the seed\n");
        return 1;
    }
    std::printf("make_shop_seed: %d users, %d products in %s\n", static_cast<int>(std::size(kUsers)),
                kProductCount, qPrintable(databasePath));
    return 0;
}
