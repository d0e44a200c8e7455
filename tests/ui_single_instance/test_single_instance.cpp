#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "ui/shell/SingleInstance.h"

namespace {

using Role = SingleInstance::Role;

constexpr auto helper_variable = "TAVELLO_SINGLE_INSTANCE_HELPER";

// For the starts that are expected to give up: the holder cannot answer at all.
constexpr SingleInstance::Waits SHORT_WAITS{300, 1000};

struct LaterStart {
    Role role = Role::Primary;
    QString problem;
};

// A later start on a thread of its own, as another process would run it: the holder on this
// thread answers only while this thread's event loop turns, which it does until the start ends.
LaterStart start_later(const QString& folder, const QString& file, const SingleInstance::Waits& waits = {})
{
    LaterStart result;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        SingleInstance later(folder);
        result.role = later.acquire(file, waits);
        result.problem = later.problem();
    }));
    thread->start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return thread->isFinished(); }, waits.server_ms + waits.answer_ms + 30000))
        << "the later start did not end within its waits";
    thread->wait();
    return result;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString lock_path(const QString& folder)
{
    return QDir(folder).filePath(QLatin1String(SingleInstance::LOCK_FILE_NAME));
}

qint64 lock_owner(const QString& folder)
{
    qint64 pid = 0;
    QLockFile(lock_path(folder)).getLockInfo(&pid, nullptr, nullptr);
    return pid;
}

void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

// What QLockFile writes for a holder: its process id and program name, the machine and the boot.
QByteArray lock_content(qint64 pid)
{
    return QByteArray::number(pid) + '\n' + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
        + '\n' + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
        + QSysInfo::bootUniqueId() + '\n';
}

qint64 dead_pid()
{
    QProcess process;
    process.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    process.waitForStarted();
    const qint64 pid = process.processId();
    process.kill();
    process.waitForFinished();
    return pid;
}

QStringList texts(const QSignalSpy& spy)
{
    QStringList files;
    for (const QList<QVariant>& arguments : spy)
        files << arguments.at(0).toString();
    return files;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_folder = QDir(m_dir.path()).filePath(QStringLiteral("start/work"));
    }

    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace

// A file (or none) named by a later start reaches the holder, whichever spelling of the folder
// the later start uses; the later start leaves nothing in the folder, and the lock goes with
// its holder.
TEST_F(SingleInstanceTest, LaterStartsHandTheirFileToTheHolder)
{
    const QString alias = QDir(m_dir.path()).filePath(QStringLiteral("alias"));
    {
        SingleInstance first(m_folder);
        ASSERT_EQ(first.acquire(QString()), Role::Primary);
        EXPECT_EQ(first.problem(), QString());
        EXPECT_EQ(lock_owner(m_folder), QCoreApplication::applicationPid());
        ASSERT_TRUE(QFile::link(QFileInfo(m_folder).absolutePath(), alias));
        QSignalSpy received(&first, &SingleInstance::launch_received);
        first.deliver_launches();

        const struct {
            const char* what;
            QString folder;
            QString file;
        } cases[] = {
            {"a file", m_folder, QStringLiteral("/videos/take one.mp4")},
            {"no file", m_folder, QString()},
            {"a name beyond ASCII", m_folder, QStringLiteral("/vídeos/ñandú \"1\".mkv")},
            {"the folder through a link", QDir(alias).filePath(QStringLiteral("work")),
                QStringLiteral("/videos/b.mp4")},
            {"the folder with dot segments", m_folder + QStringLiteral("/../work"), QStringLiteral("/videos/c.mp4")},
        };
        QStringList expected;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const LaterStart later = start_later(c.folder, c.file);
            EXPECT_EQ(later.role, Role::HandedOver) << later.problem.toStdString();
            expected << c.file;
            EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == expected.size(); }, 10000));
            EXPECT_EQ(texts(received), expected);
        }
        EXPECT_EQ(entries(m_folder), QStringList{QString::fromLatin1(SingleInstance::LOCK_FILE_NAME)});
    }
    EXPECT_EQ(entries(m_folder), QStringList());
    SingleInstance next(m_folder);
    EXPECT_EQ(next.acquire(QString(), SHORT_WAITS), Role::Primary);
}

// The window is built after the holder listens: what arrives before it is kept, in order, and
// handed out once the window takes launches.
TEST_F(SingleInstanceTest, FilesThatArriveBeforeTheWindowWaitForIt)
{
    SingleInstance first(m_folder);
    ASSERT_EQ(first.acquire(QString()), Role::Primary);
    QSignalSpy received(&first, &SingleInstance::launch_received);

    EXPECT_EQ(start_later(m_folder, QStringLiteral("/videos/a.mp4")).role, Role::HandedOver);
    EXPECT_EQ(start_later(m_folder, QString()).role, Role::HandedOver);
    EXPECT_EQ(received.count(), 0);

    first.deliver_launches();
    EXPECT_EQ(texts(received), (QStringList{QStringLiteral("/videos/a.mp4"), QString()}));
    EXPECT_EQ(start_later(m_folder, QStringLiteral("/videos/b.mp4")).role, Role::HandedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 3; }, 10000));
    EXPECT_EQ(texts(received).value(2), QStringLiteral("/videos/b.mp4"));
}

// Two start folders, two holders: a later start reaches the one of its own folder only.
TEST_F(SingleInstanceTest, EachWorkFolderHasAHolderOfItsOwn)
{
    const QString other_folder = QDir(m_dir.path()).filePath(QStringLiteral("elsewhere/work"));
    SingleInstance first(m_folder);
    SingleInstance other(other_folder);
    ASSERT_EQ(first.acquire(QString()), Role::Primary);
    ASSERT_EQ(other.acquire(QString()), Role::Primary);
    EXPECT_EQ(other.problem(), QString());
    EXPECT_NE(SingleInstance::server_name(m_folder), SingleInstance::server_name(other_folder));
    QSignalSpy first_received(&first, &SingleInstance::launch_received);
    QSignalSpy other_received(&other, &SingleInstance::launch_received);
    first.deliver_launches();
    other.deliver_launches();

    EXPECT_EQ(start_later(other_folder, QStringLiteral("/videos/other.mp4")).role, Role::HandedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other_received.count() == 1; }, 10000));
    EXPECT_EQ(texts(other_received), QStringList{QStringLiteral("/videos/other.mp4")});
    EXPECT_EQ(first_received.count(), 0);
}

// A lock whose holder cannot have written it any more is taken over at once: a dead process of
// this program, a live process of another program under the same number (reused), a holder that
// died before writing anything.
TEST_F(SingleInstanceTest, ALockLeftBehindIsTakenOver)
{
    QProcess unrelated;
    unrelated.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(unrelated.waitForStarted());
    const struct {
        const char* what;
        QByteArray content;
    } cases[] = {
        {"a dead holder", lock_content(dead_pid())},
        {"a reused process number", lock_content(unrelated.processId())},
        {"an empty lock file", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        write_file(lock_path(m_folder), c.content);
        SingleInstance next(m_folder);
        EXPECT_EQ(next.acquire(QString(), SHORT_WAITS), Role::Primary) << next.problem().toStdString();
        EXPECT_EQ(next.problem(), QString());
        EXPECT_EQ(lock_owner(m_folder), QCoreApplication::applicationPid());
    }
    unrelated.kill();
    unrelated.waitForFinished();
}

// A holder that is alive but does not answer keeps its folder, however old its lock: the later
// start gives up, says why, and leaves the folder as it was.
TEST_F(SingleInstanceTest, ALiveHolderThatDoesNotAnswerKeepsTheFolder)
{
    const std::function<std::shared_ptr<void>(const QString&)> holders[] = {
        // Holding the lock without listening.
        [](const QString& folder) -> std::shared_ptr<void> {
            auto lock = std::make_shared<QLockFile>(lock_path(folder));
            lock->setStaleLockTime(0);
            if (!lock->tryLock(0))
                return nullptr;
            // A lock this old would be stale by QLockFile's default reckoning.
            QFile file(lock_path(folder));
            if (!file.open(QIODevice::ReadWrite)
                || !file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime))
                return nullptr;
            return lock;
        },
        // Listening, but never reading what comes.
        [](const QString& folder) -> std::shared_ptr<void> {
            auto lock = std::make_shared<QLockFile>(lock_path(folder));
            auto server = std::make_shared<QLocalServer>();
            QLocalServer::removeServer(SingleInstance::server_name(folder));
            if (!lock->tryLock(0) || !server->listen(SingleInstance::server_name(folder)))
                return nullptr;
            return std::make_shared<std::pair<decltype(lock), decltype(server)>>(lock, server);
        },
        // A holder that is ending: it stopped listening but still holds the lock.
        [](const QString& folder) -> std::shared_ptr<void> {
            auto holder = std::make_shared<SingleInstance>(folder);
            if (holder->acquire(QString()) != Role::Primary)
                return nullptr;
            holder->stop_listening();
            return holder;
        },
    };
    for (size_t i = 0; i < std::size(holders); ++i) {
        SCOPED_TRACE(testing::Message() << "holder " << i);
        ASSERT_TRUE(QDir().mkpath(m_folder));
        const std::shared_ptr<void> holder = holders[i](m_folder);
        ASSERT_TRUE(holder);
        QFile lock_file(lock_path(m_folder));
        ASSERT_TRUE(lock_file.open(QIODevice::ReadOnly));
        const QByteArray lock_before = lock_file.readAll();
        lock_file.close();

        const LaterStart later = start_later(m_folder, QStringLiteral("/videos/a.mp4"), SHORT_WAITS);
        EXPECT_EQ(later.role, Role::Unreachable);
        EXPECT_TRUE(later.problem.contains(QDir::toNativeSeparators(QDir::cleanPath(m_folder))))
            << later.problem.toStdString();
        EXPECT_TRUE(later.problem.contains(QStringLiteral("(proceso %1)").arg(QCoreApplication::applicationPid())))
            << later.problem.toStdString();
        EXPECT_EQ(entries(m_folder), QStringList{QString::fromLatin1(SingleInstance::LOCK_FILE_NAME)});
        ASSERT_TRUE(lock_file.open(QIODevice::ReadOnly));
        EXPECT_EQ(lock_file.readAll(), lock_before);
    }
}

// What the holder cannot use is answered "refused" and never reaches the window; the holder goes
// on serving later starts.
TEST_F(SingleInstanceTest, TheHolderRefusesMessagesItCannotUse)
{
    SingleInstance first(m_folder);
    ASSERT_EQ(first.acquire(QString()), Role::Primary);
    QSignalSpy received(&first, &SingleInstance::launch_received);
    first.deliver_launches();

    const struct {
        const char* what;
        QByteArray message;
        QByteArray answer;
    } cases[] = {
        {"not JSON", "open /videos/a.mp4\n", "refused\n"},
        {"not an object", "[\"/videos/a.mp4\"]\n", "refused\n"},
        {"a file that is not a text", "{\"file\": 5}\n", "refused\n"},
        {"a relative path", "{\"file\": \"videos/a.mp4\"}\n", "refused\n"},
        {"a line without end, too long to be a path", QByteArray(70 * 1024, 'a'), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QLocalSocket client;
        client.connectToServer(SingleInstance::server_name(m_folder));
        ASSERT_TRUE(QTest::qWaitFor([&] { return client.state() == QLocalSocket::ConnectedState; }, 10000));
        client.write(c.message);
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += client.readAll();
                return client.state() == QLocalSocket::UnconnectedState;
            },
            10000));
        EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(received.count(), 0);
    EXPECT_EQ(start_later(m_folder, QStringLiteral("/videos/ok.mp4")).role, Role::HandedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
}

// Started by the test below in a process of its own: holds the folder named in the environment,
// prints every file handed over, and waits to be killed. Disabled in normal runs.
TEST(SingleInstanceHelper, DISABLED_HoldsTheFolderAndWaits)
{
    const QString folder = qEnvironmentVariable(helper_variable);
    if (folder.isEmpty())
        GTEST_SKIP() << "only run as a helper process";
    SingleInstance holder(folder);
    ASSERT_EQ(holder.acquire(QString()), Role::Primary);
    QObject::connect(&holder, &SingleInstance::launch_received, &holder, [](const QString& file) {
        std::printf("received %s\n", file.toUtf8().constData());
        std::fflush(stdout);
    });
    holder.deliver_launches();
    std::printf("holding\n");
    std::fflush(stdout);
    QTest::qWait(300000);
}

// A holder killed outright (no clean-up at all) leaves its lock file and its socket behind; the
// next start takes both over and serves later starts itself.
TEST_F(SingleInstanceTest, AKilledHoldersLockAndSocketAreTakenOver)
{
    QProcess helper;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(helper_variable), m_folder);
    helper.setProcessEnvironment(environment);
    helper.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_also_run_disabled_tests"),
            QStringLiteral("--gtest_filter=SingleInstanceHelper.DISABLED_HoldsTheFolderAndWaits")});
    ASSERT_TRUE(helper.waitForStarted());
    QByteArray output;
    const auto helper_said = [&](const QByteArray& line) {
        return QTest::qWaitFor(
                   [&] {
                       output += helper.readAllStandardOutput();
                       return output.contains(line) || helper.state() == QProcess::NotRunning;
                   },
                   30000)
            && output.contains(line);
    };
    ASSERT_TRUE(helper_said("holding\n")) << output.toStdString();

    // Another process holds the folder: this one hands over to it (and may block doing so).
    SingleInstance handing(m_folder);
    EXPECT_EQ(handing.acquire(QStringLiteral("/videos/to helper.mp4")), Role::HandedOver)
        << handing.problem().toStdString();
    EXPECT_TRUE(helper_said("received /videos/to helper.mp4\n")) << output.toStdString();

    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    ASSERT_TRUE(helper.waitForFinished(10000));
    ASSERT_EQ(entries(m_folder), QStringList{QString::fromLatin1(SingleInstance::LOCK_FILE_NAME)});
    ASSERT_TRUE(QFileInfo::exists(QDir(QDir::tempPath()).filePath(SingleInstance::server_name(m_folder))))
        << "the killed holder's socket is expected in the temporary folder";

    SingleInstance next(m_folder);
    ASSERT_EQ(next.acquire(QStringLiteral("/videos/ignored.mp4"), SHORT_WAITS), Role::Primary);
    EXPECT_EQ(next.problem(), QString());
    EXPECT_EQ(lock_owner(m_folder), QCoreApplication::applicationPid());
    QSignalSpy received(&next, &SingleInstance::launch_received);
    next.deliver_launches();
    EXPECT_EQ(start_later(m_folder, QStringLiteral("/videos/to next.mp4")).role, Role::HandedOver);
    EXPECT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 10000));
    EXPECT_EQ(texts(received), QStringList{QStringLiteral("/videos/to next.mp4")});
}
