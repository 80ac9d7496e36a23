#include "blocks/block.h"

#include <algorithm>
#include <cmath>

#include "blocks/document_services.h"
#include "platform/format.h"

namespace {

// Type names in code order (code 1 first).
constexpr const char16_t* kTypeNames[CBlock::kLastTypeCode] = {
    u"solid", u"ridge", u"snake", u"ring", u"hilltop", u"concenter", u"star", u"hair", u"eyebrow", u"eyelash",
};

void SetDefaultGradientSets(CGradientSet (&sets)[2])
{
    sets[0].main = CEaseCurveRecord{0, 4.0};
    sets[0].branch = CEaseCurveRecord{1, 8.0};
    sets[1].main = CEaseCurveRecord{1, 8.0};
    sets[1].branch = CEaseCurveRecord{2, 16.0};
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

CBlock::CBlock() : lightX(std::sqrt(0.5)), lightY(std::sqrt(0.5))
{
    SetDefaultGradientSets(gradientSets);
}

CBlock::~CBlock() = default;

// ---------------------------------------------------------------------------
// Default virtual operations

bool CBlock::UsesPointPeakPosition(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointMainWeight(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointWidth(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointAsymmetricWidth(const CCurve*) const
{
    return false;
}
bool CBlock::UsesPointFifthValue(const CCurve*) const
{
    return false;
}
double CBlock::GetDefaultPointWidth() const
{
    return 0.5;
}
void CBlock::SetDefaultSettings(CGradientSet (&sets)[2])
{
    SetDefaultGradientSets(sets);
}
bool CBlock::HasMainGradient() const
{
    return true;
}
bool CBlock::HasBranchGradient() const
{
    return true;
}
void CBlock::OnEdited() {}
double CBlock::GetMargin(double) const
{
    return 0.0;
}
bool CBlock::KeepsSnapshot() const
{
    return false;
}
bool CBlock::IsShapeInvalid(CBlockDocument*)
{
    return false;
}
bool CBlock::AllowsBreakPoint(const CCurve*) const
{
    return false;
}
bool CBlock::BuildBlockPanel(CBlockDocument*)
{
    return false;
}
bool CBlock::BuildCurvePanel(CBlockDocument*, CCurve*)
{
    return false;
}
bool CBlock::BuildSegmentPanel(CBlockDocument*, CCurve*, int32_t)
{
    return false;
}
bool CBlock::BuildPointPanel(CBlockDocument*, CCurve*, CCurvePoint*)
{
    return false;
}
bool CBlock::BuildSparePanel(CBlockDocument*, CCurve*, CCurvePoint*)
{
    return false;
}
bool CBlock::BuildSegmentPointPanel(CBlockDocument*, CCurve*, CCurvePoint*, int32_t)
{
    return false;
}
bool CBlock::HasTwoColors() const
{
    return true;
}
bool CBlock::HasColorModes() const
{
    return true;
}
bool CBlock::HasSecondChannel() const
{
    return false;
}
void CBlock::AdjustColorByWeight(uint8_t&, uint8_t&, uint8_t&, uint8_t&, double) const {}
void CBlock::BeforeMirrorHorizontal() {}
void CBlock::BeforeMirrorVertical() {}

int32_t CBlock::GetCurveState(const CCurve* curve) const
{
    if (curve == nullptr)
        return 1;
    const int32_t points = curve->points.count;
    if (curve->open == 0 && curve->creating == 0 && curve->broken == 0)
        return points >= 3 ? 0 : 1;
    if (points < 2)
        return 2;
    return curve->broken != 0 ? 1 : 0;
}

bool IsCurveStateUsable(int32_t state)
{
    return state == 0 || state == 3;
}

void CBlock::GetGradientSet(CEaseCurveRecord& main, CEaseCurveRecord& branch) const
{
    const CGradientSet& set = gradientSets[topType == 1 ? 1 : 0];
    main = set.main;
    branch = set.branch;
}

// ---------------------------------------------------------------------------
// Type names and creation

const char16_t* CBlock::TypeNameOf(int32_t code)
{
    if (code < kFirstTypeCode || code > kLastTypeCode)
        return nullptr;
    return kTypeNames[code - kFirstTypeCode];
}

int32_t CBlock::TypeCodeOf(const CString& typeName)
{
    for (int32_t code = kFirstTypeCode; code <= kLastTypeCode; ++code) {
        if (typeName == kTypeNames[code - kFirstTypeCode])
            return code;
    }
    return 0;
}

void CBlock::GetTypeName(CString& out) const
{
    if (const char16_t* typeName = TypeNameOf(typeCode))
        out = typeName;
}

CBlock* CBlock::CreateFromTypeName(const CString& typeName, CBlockDocument* document)
{
    const int32_t code = TypeCodeOf(typeName);
    if (code == 0)
        throw FormatText(u"\"%s\" not recognized block type!", typeName);
    if (document == nullptr)
        return nullptr;
    CBlock* block = document->AddNewBlock(code);
    if (block != nullptr)
        block->typeCode = code;
    return block;
}

CBlock* CBlock::CreateFromTypeName(const CString& typeName)
{
    return CreateFromTypeName(typeName, CBlockDocument::GetCurrent());
}

// ---------------------------------------------------------------------------
// Geometry and selection

void CBlock::GetBoundingBox(double& left, double& top, double& right, double& bottom) const
{
    left = top = 1e100;
    right = bottom = -1e100;
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        for (const CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
            const CCurvePoint* root = p->GetFollowRoot();
            left = std::min(left, root->x);
            right = std::max(right, root->x);
            top = std::min(top, root->y);
            bottom = std::max(bottom, root->y);
        }
    }
    const double m = GetMargin(std::max(right - left, bottom - top));
    if (m != 0.0) {
        left -= m;
        top -= m;
        right += m;
        bottom += m;
    }
}

namespace {

bool IsPlain(const CCurve* curve)
{
    return curve->open == 0 && curve->creating == 0 && curve->broken == 0;
}

} // namespace

CCurve* CBlock::FirstPlainCurve() const
{
    return head != nullptr && IsPlain(head) ? head : nullptr;
}

int32_t CBlock::CountPlainCurves() const
{
    int32_t n = 0;
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        if (IsPlain(curve))
            ++n;
    }
    return n;
}

int32_t CBlock::SetSelected(bool select)
{
    int32_t changed = selected != select ? 1 : 0;
    selected = select;
    const uint8_t flag = select ? 1 : 0;
    for (CCurve* curve = head; curve != nullptr; curve = GetNext(curve)) {
        curve->selected = flag;
        for (CCurvePoint* p = curve->points.head; p != nullptr; p = p->next) {
            if (p->selected != flag)
                ++changed;
            p->selected = flag;
        }
    }
    return changed;
}

// ---------------------------------------------------------------------------
// The block record

void CColorPair::Archive(CMyFile& file)
{
    file.Serialize(first.red);
    file.Serialize(first.green);
    file.Serialize(first.blue);
    file.Serialize(first.alpha);
    file.Serialize(second.red);
    file.Serialize(second.green);
    file.Serialize(second.blue);
    file.Serialize(second.alpha);
    for (uint8_t& option : options)
        file.Serialize(option);
}

void CBlock::ArchiveCurves(CMyFile& file)
{
    ArchiveOwnedRecords(
        file, count, head, [](CCurve* curve) { return GetNext(curve); }, [this] { RemoveAll(); },
        [this] { return AddNew(); });
}

void CBlock::ArchiveTargets(CMyFile& file)
{
    file.BeginChunk();
    if (file.mode == CMyFile::kModeWrite) {
        int32_t n = targets.count;
        file.Serialize(n);
        for (auto* node = targets.head; node != nullptr; node = node->next)
            file.ArchivePointer(node->item);
    } else if (file.mode == CMyFile::kModeRead) {
        int32_t n = 0;
        if (file.SerializeCount(n, 4)) {
            targets.RemoveAll();
            for (int32_t i = 0; i < n; ++i)
                file.ArchivePointer(targets.AddTailNode()->item);
        }
    } else if (file.mode == CMyFile::kModeResolve) {
        bool lost = false;
        for (auto* node = targets.head; node != nullptr; node = node->next) {
            file.ArchivePointer(node->item);
            lost = lost || node->item == nullptr;
        }
        // An id that stands for no block leaves no entry behind: every user of
        // the list may rely on its entries pointing to blocks.
        if (lost) {
            TSegmentArray<CBlock*> kept;
            for (auto* node = targets.head; node != nullptr; node = node->next) {
                if (node->item != nullptr)
                    kept.Add(node->item);
            }
            targets.RemoveAll();
            kept.ForEach([this](CBlock* block) { targets.AddTailNode()->item = block; });
        }
    }
    file.EndChunk();
}

void CBlock::Archive(CMyFile& file)
{
    file.BeginChunk();
    ArchiveCurves(file);
    file.Serialize(moving);
    file.Serialize(selected);
    file.Serialize(visible);
    file.Serialize(spareFlag1);
    file.Serialize(spareFlag2);
    file.SerializeString(name);
    ArchiveTargets(file);
    file.Serialize(colorMode);
    colorPair.Archive(file);
    file.Serialize(hue);
    file.Serialize(hueStrength);
    file.Serialize(brighten);
    file.Serialize(brightness);
    dyePair.Archive(file);
    file.Serialize(transparency1);
    file.Serialize(transparency2);
    file.Serialize(topType);
    file.Serialize(lightX);
    file.Serialize(lightY);
    file.Serialize(gradientSets[0].main.type);
    file.Serialize(gradientSets[1].main.type);
    file.Serialize(gradientSets[0].main.parameter);
    file.Serialize(gradientSets[1].main.parameter);
    file.Serialize(gradientSets[0].branch.type);
    file.Serialize(gradientSets[1].branch.type);
    file.Serialize(gradientSets[0].branch.parameter);
    file.Serialize(gradientSets[1].branch.parameter);
    file.ArchivePointer(mask);
    file.Serialize(maskMode);
    file.Serialize(maskDisabled);
    file.EndChunk();
    if (file.mode == CMyFile::kModeRead) {
        // Nothing rendered before the read belongs to what was read.
        {
            CCriticalSectionLock lock(renderLock);
            renderBuffer.state = BufferMustRender;
        }
        CCriticalSectionLock lock(iconLock);
        iconBuffer.state = BufferMustRender;
    }
}
