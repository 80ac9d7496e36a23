// The recovery file: the picture as it was when the program ended without
// saving it (a termination signal, a log-out, a closed terminal, a crash),
// kept beside the program's settings so that the next start offers to open
// it. And the emergency document that the fatal path saves from: the undo
// history's newest published snapshot, never the live document, which the
// failure may have left half changed.
//
// The file holds a header line, the document's path (its UTF-8 length as 4
// bytes, little end first, then the bytes) and the snapshot's bytes to the
// end. It is written beside its final name and renamed over it, so a reader
// never sees half of one.
//
// Threads: Write may run on the crash thread while the user interface thread
// is parked holding any lock: it allocates nothing and uses only system
// calls. The rest runs on the user interface thread, except the snapshot
// document, which the crash thread uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "app/crash/emergency_save.h"

class CHistory;

inline constexpr char kRecoveryHeader[] = "LumivorRecovery1\n";

class CRecoveryFile {
public:
    static constexpr size_t kMaxPath = 4096;

    // The file at `path`; a path too long to keep names no file.
    explicit CRecoveryFile(const std::filesystem::path& path);
    // "Recovery.bin" in the settings folder.
    static std::filesystem::path DefaultPath();

    // Writes the document's path and snapshot, replacing an older recovery
    // file; false when it could not be written whole (nothing is left then).
    bool Write(std::string_view documentPath, const uint8_t* snapshot, size_t size) const;
    // Reads the file back; false when there is none or it is not one.
    bool Read(std::string* documentPath, std::vector<uint8_t>* snapshot) const;
    bool Exists() const;
    void Remove() const;
    const char* GetPath() const { return m_path; }

private:
    char m_path[kMaxPath] = {};
    char m_partPath[kMaxPath + 8] = {};
};

// The emergency document of the fatal path: reads the history's published
// state. Save writes a document file built from the snapshot's bytes (the
// background picture is reloaded from its own file when the file is opened).
class CSnapshotEmergencyDocument final : public CEmergencyDocument {
public:
    explicit CSnapshotEmergencyDocument(const CHistory& history) : m_history(history) {}

    bool IsModified() const override;
    CString GetPath() const override;
    void SetPath(const CString& path) override;
    // `recordSave` is ignored: the history is not touched from here.
    bool Save(bool skipPreview, bool recordSave) override;

private:
    const CHistory& m_history;
    CString m_path;
    bool m_pathSet = false;
};
