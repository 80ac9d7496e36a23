/*
 * Decides at start whether this process goes on or gives way to a running copy, and carries
 * requests between the two. The decision locks the shared word, reads the recorded id and either
 * takes the word or asks that copy over its socket, outside the lock. On the other side the server
 * checks who is calling, reads one line, answers, and only then passes on a document. Handed
 * documents wait in a queue that a timer empties one at a time. Both ends build the socket name
 * and the request with the same functions, so the two sides must change together.
 */
#include "app/single_instance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/process_identity.h"
#include "platform/time_limits.h"
#include "plugin/shell_section.h"

namespace {

// A request line longer than this is no request of a second start.
constexpr qint64 kMaxRequestBytes = 64 * 1024;

// The socket lives in the abstract namespace, which has no file permissions:
// only this user's own programs may ask the running one to open a file.
bool FromThisUser(const QLocalSocket& socket)
{
    // The kernel fills in the user of the process at the other end, so the caller cannot choose
    // it. A failed query counts as another user.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                      &length) == 0 &&
           credentials.uid == getuid();
}

constexpr int kConnectWaitMs = ScaledLimitMs(1000);
constexpr int kAnswerWaitMs = ScaledLimitMs(3000);
// The pause between two tries to reach a copy that is still starting.
constexpr uint32_t kGraceStepMs = 100;

// Sender and parser share these words. The blank at the end of "open " belongs to the prefix, and
// sizeof counts the closing zero, hence the "- 1" in the parser.
constexpr char kRaiseRequest[] = "raise";
constexpr char kOpenRequest[] = "open ";

// Blocks until the copy answers or the waits run out. The result says only that the copy was
// reached: the answer is not read, so "nowindow" counts as success too and the new start still
// gives way.
bool AskToBringForward(pid_t pid, const QString& document)
{
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(InstanceServerName(pid));
    if (!socket.waitForConnected(kConnectWaitMs))
        return false;
    socket.write(InstanceRequest(document) + '\n');
    socket.flush();
    // A copy that is busy answers later; it was reached all the same.
    socket.waitForReadyRead(kAnswerWaitMs);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// The word

CInstanceWord::CInstanceWord(std::string name) : m_name(std::move(name))
{
    Open();
}

CInstanceWord::~CInstanceWord()
{
    Close();
}

// Opens the object by name, so all copies with that name share one word. A new object has size 0,
// and growing it fills it with zeros, which reads as "nobody". An object that is already large
// enough keeps its value. On failure m_word stays null.
bool CInstanceWord::Open()
{
    m_file.Reset(shm_open(m_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!m_file.IsValid())
        return false;
    struct stat status {};
    if (fstat(m_file.Get(), &status) != 0 ||
        (status.st_size < static_cast<off_t>(sizeof(pid_t)) && ftruncate(m_file.Get(), sizeof(pid_t)) != 0)) {
        m_file.Reset();
        return false;
    }
    void* mapped = mmap(nullptr, sizeof(pid_t), PROT_READ | PROT_WRITE, MAP_SHARED, m_file.Get(), 0);
    if (mapped == MAP_FAILED) {
        m_file.Reset();
        return false;
    }
    m_word = static_cast<pid_t*>(mapped);
    return true;
}

// May be called repeatedly. Closing the descriptor also gives up a lock held through it.
void CInstanceWord::Close()
{
    if (m_word != nullptr)
        munmap(m_word, sizeof(pid_t));
    m_word = nullptr;
    m_file.Reset();
}

// A waiting copy can get the lock on an object that the holder has just unlinked. Later starts
// cannot open that object by name, so a lock on it would exclude nobody; the link count of 0
// reveals this, and the loop opens the name again and locks the new object. If that opening fails,
// the loop ends with the word unusable.
void CInstanceWord::Lock()
{
    for (int attempt = 0; attempt < 10 && m_file.IsValid(); ++attempt) {
        // A signal can interrupt the wait, which is then begun again.
        while (flock(m_file.Get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat status {};
        if (fstat(m_file.Get(), &status) != 0 || status.st_nlink > 0)
            return;
        // Removed by the copy that held it: the word lives in a new object now.
        Close();
        Open();
    }
}

void CInstanceWord::Unlock()
{
    if (m_file.IsValid())
        flock(m_file.Get(), LOCK_UN);
}

pid_t CInstanceWord::Load() const
{
    // Other processes map the same memory, so the access is atomic. An unusable word reads as 0,
    // the same as nobody.
    return m_word != nullptr ? std::atomic_ref<pid_t>(*m_word).load() : 0;
}

void CInstanceWord::Store(pid_t pid)
{
    if (m_word != nullptr)
        std::atomic_ref<pid_t>(*m_word).store(pid);
}

// Leaves the word alone when another copy has taken it over: with 4321 recorded and own 1234,
// nothing is cleared or removed.
bool CInstanceWord::ClearIfOwn(pid_t own)
{
    if (m_word == nullptr || Load() != own)
        return false;
    // Cleared before the name is removed, because copies that already have this object mapped
    // would otherwise still read the old id.
    Store(0);
    shm_unlink(m_name.c_str());
    return true;
}

std::string InstanceWordName()
{
    return std::string(ShellSectionName()) + "-instance";
}

// ---------------------------------------------------------------------------
// The decision

bool ClaimFreeInstanceWord(CInstanceWord& word, pid_t self, const CInstanceProbe& probe, pid_t* holder)
{
    if (!word.IsUsable())
        return true;
    word.Lock();
    // Read, check and store happen under one lock, so of two starts that find the word free the
    // second already sees the first one's id.
    const pid_t recorded = word.Load();
    if (holder != nullptr)
        *holder = recorded;
    // Nobody, ourselves, or an id that another program (or nobody) has now.
    const bool free = recorded == 0 || recorded == self || !probe.isThisProgram(recorded);
    if (free)
        word.Store(self);
    word.Unlock();
    return free;
}

// Repeats until the word is taken or a copy is reached. The socket is asked without the lock, so a
// slow answer does not hold up other starts.
bool DecideSingleInstance(CInstanceWord& word, pid_t self, const CInstanceProbe& probe)
{
    if (!word.IsUsable())
        return true;
    for (;;) {
        pid_t recorded = 0;
        if (ClaimFreeInstanceWord(word, self, probe, &recorded))
            return true;
        if (probe.bringForward(recorded))
            return false;
        // With unscaled limits, a silent copy 3 seconds old is asked again after 100 ms, while one
        // of 10 seconds or more goes on to be ended. If it exits meanwhile, the next round finds
        // the word free.
        if (probe.ageMs(recorded) < kStartGraceMs) {
            probe.sleep(kGraceStepMs);
            continue;
        }
        word.Lock();
        // Checked again under the lock, since the process may have gone or the word changed while
        // the socket was tried.
        if (word.Load() == recorded && probe.isThisProgram(recorded)) {
            probe.terminate(recorded);
            // Stored before the lock is released, so the next start finds this process and not the
            // ended one.
            word.Store(self);
            word.Unlock();
            return true;
        }
        // The word changed meanwhile: look again.
        word.Unlock();
    }
}

CInstanceProbe SystemInstanceProbe(const QString& document)
{
    CInstanceProbe probe;
    probe.isThisProgram = IsProcessOfThisProgram;
    probe.ageMs = ProcessAgeMs;
    // Captures a copy of the path, because the probe can outlive the argument.
    probe.bringForward = [document](pid_t pid) { return AskToBringForward(pid, document); };
    probe.terminate = [](pid_t pid) { kill(pid, SIGKILL); };
    probe.sleep = [](uint32_t ms) { Sleep(ms); };
    return probe;
}

QString InstanceServerName(pid_t pid)
{
    // The user and process ids keep the copies apart. The server passes its own id, a second start
    // the recorded one.
    return QStringLiteral("lumivor%1-%2-%3")
        .arg(QString::fromLocal8Bit(ShellSectionName()))
        .arg(getuid())
        .arg(pid);
}

// Percent-encoding keeps the request on one line even for a path with a line feed. For example,
// "/tmp/a b" is sent as "open %2Ftmp%2Fa%20b".
QByteArray InstanceRequest(const QString& document)
{
    if (document.isEmpty())
        return kRaiseRequest;
    return kOpenRequest + document.toUtf8().toPercentEncoding();
}

bool ParseInstanceRequest(const QByteArray& line, QString* document)
{
    // Cleared first, so a refused line leaves no document behind; OnConnection relies on this.
    document->clear();
    if (line == kRaiseRequest)
        return true;
    // The bare prefix, 5 bytes long, names no document and is refused.
    if (!line.startsWith(kOpenRequest) || line.size() == int(sizeof kOpenRequest) - 1)
        return false;
    *document = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(sizeof kOpenRequest - 1)));
    return true;
}

// ---------------------------------------------------------------------------
// The server

CInstanceServer::CInstanceServer(std::function<bool()> bringForward,
                                 std::function<void(const QString&)> openDocument)
    : m_bringForward(std::move(bringForward)), m_openDocument(std::move(openDocument)),
      m_server(new QLocalServer(this))
{
    // Must match the option the asking side sets, and has to be set before listening.
    m_server->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    connect(m_server, &QLocalServer::newConnection, this, &CInstanceServer::OnConnection);
}

CInstanceServer::~CInstanceServer() = default;

bool CInstanceServer::Listen()
{
    return m_server->listen(InstanceServerName(getpid()));
}

void CInstanceServer::OnConnection()
{
    // Takes the connections that are pending now, which may be more than one.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!FromThisUser(*socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [socket] {
            // Limits what a caller can pile up in memory without ever ending its line.
            if (!socket->canReadLine() && socket->bytesAvailable() > kMaxRequestBytes)
                socket->abort();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // An incomplete line stays in the socket's buffer until more bytes arrive.
            if (!socket->canReadLine())
                return;
            // The line ends with its line feed; a path may end with blanks.
            QByteArray request = socket->readLine();
            request.chop(request.endsWith('\n') ? 1 : 0);
            QString document;
            const bool understood = ParseInstanceRequest(request, &document);
            // A request that was not understood brings nothing forward, and a missing callback
            // counts as no window.
            const bool raised = understood && m_bringForward && m_bringForward();
            socket->write(raised ? "raised\n" : "nowindow\n");
            socket->flush();
            socket->disconnectFromServer();
            // Depends on the document, not on raised: it is handed on even when no window came
            // forward.
            if (!document.isEmpty() && m_openDocument)
                m_openDocument(document);
        });
    }
}

// ---------------------------------------------------------------------------
// The handed documents

CHandedDocuments::CHandedDocuments(std::function<bool()> mayOpen, std::function<void(const QString&)> open,
                                   int pollMs)
    : m_mayOpen(std::move(mayOpen)), m_open(std::move(open))
{
    m_timer.setInterval(pollMs);
    // The timer is also the connection's context, so the connection ends with it and the captured
    // this is not used afterwards.
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { OpenNext(); });
}

// Does not open at once: the first look comes one interval later. A running timer is left alone,
// so further documents do not put that look off.
void CHandedDocuments::Add(const QString& path)
{
    m_waiting.push_back(path);
    if (!m_timer.isActive())
        m_timer.start();
}

void CHandedDocuments::OpenNext()
{
    if (m_opening || m_waiting.empty() || !m_mayOpen())
        return;
    // Copied and taken off the queue before opening, because m_open may run an event loop in which
    // Add changes the queue.
    const QString path = m_waiting.front();
    m_waiting.pop_front();
    // An Add during the opening starts the timer again; its ticks do nothing until m_opening is
    // reset.
    if (m_waiting.empty())
        m_timer.stop();
    m_opening = true;
    m_open(path);
    m_opening = false;
}
