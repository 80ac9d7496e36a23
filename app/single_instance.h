// One running copy of the program per shared section: the running copy's
// process id is kept in a one-word shared-memory object, and the copy itself
// is reached through a local socket of its own, which works with or without
// a window manager.
//
// A start reads the word. A recorded copy that answers on its socket is
// asked to bring its splash or main window forward, and to open the document
// the new start was given, if any; the new start gives way. The documents of
// several starts wait in a queue and open one after the other
// (CHandedDocuments). A recorded id is ended only when that process runs this
// very executable (/proc/<pid>/exe) and has no socket: an id left by a crash may
// since belong to any other program, which is left alone. A copy that is
// still starting (younger than kStartGraceMs) is given that long to open its
// socket before it is ended.
//
// The check and the exit's clearing of the word hold a lock on the object
// (flock), so two copies started at the same moment do not both go on, and
// the object is removed by the copy that clears the word.
//
// Threads: the GUI thread of the program (the server lives there); the
// decision itself (DecideSingleInstance) takes its world as functions, so
// tests drive it with doubles.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/process.h"
#include "platform/time_limits.h"

class QLocalServer;

// The shared-memory object that holds the running copy's process id.
class CInstanceWord {
public:
    // Opens (creating when missing) the object `name` ("/..."); an object
    // that cannot be opened leaves the word unusable: every copy then goes on.
    explicit CInstanceWord(std::string name);
    ~CInstanceWord();
    CInstanceWord(const CInstanceWord&) = delete;
    CInstanceWord& operator=(const CInstanceWord&) = delete;

    bool IsUsable() const { return m_word != nullptr; }
    // Takes and releases the lock on the object. Lock also opens the object
    // afresh when the copy that held it removed it meanwhile.
    void Lock();
    void Unlock();
    pid_t Load() const;
    void Store(pid_t pid);
    // With the lock held: clears the word and removes the object when the
    // word holds `own`; true when it did.
    bool ClearIfOwn(pid_t own);
    const std::string& Name() const { return m_name; }

private:
    bool Open();
    void Close();

    std::string m_name;
    CFileDescriptor m_file;
    pid_t* m_word = nullptr;
};

// What the decision needs of the world.
struct CInstanceProbe {
    // Whether the process runs this program's executable (false for a process
    // that has gone).
    std::function<bool(pid_t)> isThisProgram;
    // Milliseconds since the process started.
    std::function<int64_t(pid_t)> ageMs;
    // Asks the copy to bring its window forward (and to open the document);
    // true when its socket answered.
    std::function<bool(pid_t)> bringForward;
    std::function<void(pid_t)> terminate;
    std::function<void(uint32_t ms)> sleep;
};

// How long a copy that is still starting is given to open its socket.
inline constexpr int64_t kStartGraceMs = ScaledLimitMs(10000);

// The check at start: true when this process may go on (it has then recorded
// `self`), false when a running copy was brought forward.
bool DecideSingleInstance(CInstanceWord& word, pid_t self, const CInstanceProbe& probe);
// Its first step alone, which needs no socket and no application object:
// records `self` and gives true when the word names nobody, `self`, or a
// process that does not run this program; false, with the word as it was,
// when it names a copy of this program (DecideSingleInstance then decides).
// Only `probe.isThisProgram` is used. `holder`, when given, receives the id
// the word held.
bool ClaimFreeInstanceWord(CInstanceWord& word, pid_t self, const CInstanceProbe& probe,
                           pid_t* holder = nullptr);

// The production probe: /proc, the local socket and SIGKILL. A running copy
// that is reached is handed `document` (an absolute path; empty for none).
CInstanceProbe SystemInstanceProbe(const QString& document = QString());

// The request a second start sends on the socket, one line: "raise", or
// "open " and the document's path as percent-encoded UTF-8. Parsing gives
// false for a line of neither form.
QByteArray InstanceRequest(const QString& document);
bool ParseInstanceRequest(const QByteArray& line, QString* document);

// The socket name of the copy `pid` (abstract namespace, per shared section).
QString InstanceServerName(pid_t pid);

// The running copy's end of the socket: answers "raised" when `bringForward`
// found a window to bring forward, else "nowindow"; a request with a
// document hands it to `openDocument` as well, after the answer, so that the
// second start ends while the document opens. GUI thread.
class CInstanceServer : public QObject {
public:
    explicit CInstanceServer(std::function<bool()> bringForward,
                             std::function<void(const QString&)> openDocument = {});
    ~CInstanceServer() override;
    // Listens under this process's name; false when it cannot.
    bool Listen();

private:
    void OnConnection();

    std::function<bool()> m_bringForward;
    std::function<void(const QString&)> m_openDocument;
    QLocalServer* m_server;
};

// The documents that other starts handed over, opened one after the other:
// each waits until `mayOpen` says the running copy may open one (its own
// start's document has started, and no question or dialog is open), so that
// every document comes after the save question of the one before and none is
// replaced by another without it. The queue is looked at every pollMs while a
// document waits. GUI thread.
class CHandedDocuments {
public:
    CHandedDocuments(std::function<bool()> mayOpen, std::function<void(const QString&)> open, int pollMs);
    CHandedDocuments(const CHandedDocuments&) = delete;
    CHandedDocuments& operator=(const CHandedDocuments&) = delete;

    // Queues the document behind those that wait.
    void Add(const QString& path);
    // Opens the first waiting document when the copy may open one.
    void OpenNext();
    size_t WaitingCount() const { return m_waiting.size(); }

private:
    std::function<bool()> m_mayOpen;
    std::function<void(const QString&)> m_open;
    std::deque<QString> m_waiting;
    QTimer m_timer;
    // Set while a document opens: its save question runs an event loop of
    // its own, in which the next document must not start.
    bool m_opening = false;
};

// The word's object name for the program's shared section.
std::string InstanceWordName();
