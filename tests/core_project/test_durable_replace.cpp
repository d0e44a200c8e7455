/*
 * Checks the platform sync calls and the two ways a written file reaches its final name:
 * replace_input_with_result, which moves a result over an input, and write_file_atomically. The
 * checks go by return values, file contents, leftover files and the captured log.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/platform/Platform.h"
#include "core/store/FileReplace.h"
#include "TestSupport.h"

namespace {

// True only when the file opens and every byte is written.
bool write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

QByteArray read(const QString& path)
{
    QFile file(path);
    // An empty array when the file cannot be opened.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(DurableReplace, FilesAndFoldersAreSyncedByPath)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("video.mp4"));
    ASSERT_TRUE(write(file, "data"));
    const QString missing = dir.filePath(QStringLiteral("missing"));
    struct Case {
        const char* name;
        bool folder;
        QString path;
        bool synced;
    };
    // Success comes with an empty reason and failure with a non-empty one. A folder sync on a file
    // path fails like a missing path does.
    const Case cases[] = {
        {"a file", false, file, true},
        {"a missing file", false, missing, false},
        {"a folder", true, dir.path(), true},
        {"a missing folder", true, missing, false},
        {"a file taken for a folder", true, file, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        // reason starts empty in each case, so only this call can fill it.
        const bool synced = c.folder ? platform::sync_folder(c.path, &reason) : platform::sync_file(c.path, &reason);
        EXPECT_EQ(synced, c.synced);
        EXPECT_EQ(reason.isEmpty(), c.synced) << reason.toStdString();
    }
}

TEST(DurableReplace, AResultThatCannotBeWrittenToTheDiskNeverTakesTheName)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("video.mp4"));
    const QString result = dir.filePath(QStringLiteral("_crop_tmp.mp4"));
    ASSERT_TRUE(write(input, "old"));
    // The callback given to replace_input_with_result; it hands back the reason it receives.
    const auto gave_up = [](int, const QString& reason) { return reason; };

    {
        // Nothing to sync: refused before any rename, the old file untouched.
        testsupport::LogCapture log;
        // The result file does not exist yet, so it cannot be synced, and the call returns false
        // before the input is touched.
        EXPECT_FALSE(replace_input_with_result(result, input, gave_up));
        EXPECT_EQ(read(input), QByteArray("old"));
        EXPECT_TRUE(log.contains(QStringLiteral("Error reemplazando archivo: no se pudo escribir en el disco ") + result));
        EXPECT_FALSE(log.contains(QStringLiteral("Archivo reemplazado")));
    }
    {
        // Now the result exists with new content and can replace the input.
        ASSERT_TRUE(write(result, "new"));
        testsupport::LogCapture log;
        // The input now holds the result's bytes, and the result's own name is gone after the
        // move.
        EXPECT_TRUE(replace_input_with_result(result, input, gave_up));
        EXPECT_EQ(read(input), QByteArray("new"));
        EXPECT_FALSE(QFile::exists(result));
        EXPECT_TRUE(log.contains(QStringLiteral("Archivo reemplazado: ") + input));
        EXPECT_FALSE(log.contains(QStringLiteral("No se pudo escribir en el disco la carpeta")));
    }
    {
        // The file written whole: the folder is synced after the move without a complaint.
        testsupport::LogCapture log;
        const QString settings = dir.filePath(QStringLiteral("app_config.json"));
        QString error;
        EXPECT_TRUE(write_file_atomically(settings, "{}\n", &error)) << error.toStdString();
        EXPECT_EQ(read(settings), QByteArray("{}\n"));
        EXPECT_FALSE(log.contains(QStringLiteral("No se pudo escribir en el disco la carpeta")));
        // No file with .tmp in its name is left in the folder, hidden ones included.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".tmp")), QStringList());
    }
}
