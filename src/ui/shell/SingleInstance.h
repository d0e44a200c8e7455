#pragma once

#include <memory>
#include <vector>

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running copy of the program per work folder.
//
// The first copy started in a folder holds a lock file inside its work folder
// ("{work}/tavello.lock") for as long as it runs, and listens on a local socket whose name comes
// from the work folder's canonical path and the user (`server_name`). A later copy started on
// the same work folder finds that server, hands its command line's file over in one line of
// JSON (`{"file": "/abs/path"}`, or `{}` for none), waits for the answer "ok" and ends: it never
// writes under the work folder, and reads nothing there but the lock file when the server does
// not answer. A lock whose owner has died (a crash, kill -9) is taken over.
class SingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SingleInstance)

public:
    enum class Role {
        // This copy holds the work folder (or runs unguarded where no lock can be made there:
        // `problem()` says why).
        Primary,
        // Another copy holds the work folder and took this start's file: this copy ends.
        HandedOver,
        // Another copy holds the work folder but did not answer: this copy ends with `problem()`.
        Unreachable,
    };

    struct Waits {
        // For the holder's server to answer a connection: it may be starting up, or ending.
        int server_ms = 5000;
        // For the holder's answer once the file was sent: its event loop may be busy a while
        // (building its window, a modal box).
        int answer_ms = 10000;
    };

    static constexpr auto LOCK_FILE_NAME = "tavello.lock";

    // `work_folder`: absolute or relative to the current folder; it need not exist yet.
    explicit SingleInstance(const QString& work_folder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the work folder, or hands `file` (absolute; empty for none) over to the copy that
    // holds it. Blocks for at most about `waits.server_ms + waits.answer_ms`. Call once.
    Role acquire(const QString& file, const Waits& waits);
    Role acquire(const QString& file) { return acquire(file, Waits{}); }

    // Unreachable: why this copy must end (for standard error). Primary: why it runs without the
    // lock or without a server (for the log), empty when it has both.
    QString problem() const { return m_problem; }

    // Primary: from now on every file handed over is emitted as `launch_received`; those that
    // arrived before (while the window was being built) are emitted first, in order.
    void deliver_launches();
    // Primary: later starts are no longer answered (the program is ending); the lock stays held
    // until this object is destroyed.
    void stop_listening();

    // The local socket name for a work folder: "tavello-{user}-{hash of the canonical path}".
    // Two links to one folder give the same name, two folders or two users different names.
    static QString server_name(const QString& work_folder);

signals:
    // A later start's file, absolute, or an empty text when it named none.
    void launch_received(const QString& file);

private:
    enum class HandOver { NoServer, Delivered, NoAnswer };
    HandOver hand_over(const QString& name, const QByteArray& message, int connect_ms, int answer_ms);
    void become_primary(const QString& name);
    void serve(QLocalSocket* socket);
    void take_launch(const QString& file);
    QString holder_text() const;

    QString m_folder;
    QString m_problem;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    bool m_delivering = false;
    std::vector<QString> m_waiting;
};
