// CShopDoor: what the shop may do with the open document, and nothing more:
// publish it (its work id and product information), export its picture, and
// set the user's rights on it. The document implements it; the shop's account
// holds the door, never the document.
//
// Threads: the publish members belong to the user-interface thread.
// ExportOrder is read on the user-interface thread when an export is queued
// (the copy travels with the request); ExportPainter and ExportStarted may be
// called from any thread, as may the access members.
#pragma once

#include <array>
#include <cstdint>

#include "document/model/export_order.h"
#include "platform/wide_string.h"

class CBackgroundThreadPaint;
class CProductInformation;

class CShopDoor {
public:
    // ---- Publish ----
    // The published work's id (all zero for a work never published).
    virtual std::array<uint8_t, 16> GetWorkId() const = 0;
    virtual void SetWorkId(const std::array<uint8_t, 16>& id) = 0;
    virtual CProductInformation& GetProductInformation() = 0;
    // The path of the document's file (empty before its first save) and its
    // aspect ratio. Read by the publish after it had the document saved; the
    // publish's modal dialog keeps the user from changing them meanwhile.
    virtual CString DocumentPath() const = 0;
    virtual double Aspect() const = 0;
    // Tells the dialog page that a publish runs (its progress is shown).
    virtual void PublishStarted() = 0;

    // ---- Export ----
    // The export settings and the tablecloth's colours as they are now.
    virtual CExportOrder ExportOrder() const = 0;
    // The paint thread that renders the export passes.
    virtual CBackgroundThreadPaint& ExportPainter() = 0;
    // Tells the dialog page that an export runs (its progress is shown).
    virtual void ExportStarted() = 0;

    // ---- Access ----
    // The user's rights on the document (EAccessRight).
    virtual int32_t Access() const = 0;
    virtual void SetAccess(int32_t access) = 0;

protected:
    ~CShopDoor() = default;
};
