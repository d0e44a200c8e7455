/*
 * Checks that each header and source file under src/core includes only from its own layer folder
 * or a lower one, and never from ui/. A scanner walks a given root's src/core tree. It takes each
 * file's layer from its first folder and pulls the target of every #include line with a regular
 * expression. It then gathers a sorted list of violation messages. One test runs the scanner over
 * the real source tree. The other builds a small tree in a temporary folder and compares the exact
 * messages it produces.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

namespace {

// The folders of src/core, from the bottom up. A file includes from its own folder and the ones
// below it; nothing under src/core includes the interface (src/ui).
const QStringList kCoreLayers{QStringLiteral("base"), QStringLiteral("platform"), QStringLiteral("media"),
    QStringLiteral("model"), QStringLiteral("store"), QStringLiteral("jobs")};

// Result of one scan: how many .h and .cpp files were visited, and one readable message per file
// outside the layers, unreadable file or upward include.
struct LayerScan {
    int files = 0;
    // "media/FFmpeg.cpp includes core/store/AppConfig.h", sorted.
    QStringList violations;
};

// Reads every header and source file under <source_root>/src/core.
LayerScan scan_core_includes(const QString& source_root)
{
    // Anchored at line starts through MultilineOption, with spaces or tabs allowed around the
    // hash. So "  #  include" counts, while a commented-out include or an include inside a string
    // literal does not. Both the quoted and the angle-bracket forms are captured.
    static const QRegularExpression include_line(QStringLiteral(R"(^[ \t]*#[ \t]*include[ \t]*[<"]([^>"]+)[>"])"),
        QRegularExpression::MultilineOption);
    const QDir core(source_root + QStringLiteral("/src/core"));
    LayerScan scan;
    QDirIterator files(core.path(), {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
        QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString relative = core.relativeFilePath(path);
        ++scan.files;
        // A file outside the known folders (a new folder, or src/core itself) has no place in the order.
        const qsizetype own = relative.contains(QLatin1Char('/')) ? kCoreLayers.indexOf(relative.section(QLatin1Char('/'), 0, 0)) : -1;
        if (own < 0) {
            scan.violations << relative + QStringLiteral(" lies outside the layers");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            scan.violations << relative + QStringLiteral(" cannot be read");
            continue;
        }
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = include_line.globalMatch(text); match.hasNext();) {
            const QString target = match.next().captured(1);
            // Targets that start with neither ui/ nor core/, such as Qt headers, are never
            // flagged.
            bool upward = target.startsWith(QLatin1String("ui/"));
            if (target.startsWith(QLatin1String("core/"))) {
                const qsizetype layer = kCoreLayers.indexOf(target.section(QLatin1Char('/'), 1, 1));
                // An unknown core folder counts as upward just like a higher one. For example,
                // store (index 4) may include media (2) and model (3), but not core/gadgets.
                upward = layer < 0 || layer > own;
            }
            if (upward)
                scan.violations << relative + QStringLiteral(" includes ") + target;
        }
    }
    // The order in which QDirIterator yields files is not fixed, so sorting makes the list
    // comparable with an expected list.
    scan.violations.sort();
    return scan;
}

// The ASSERTs here end only this helper on failure, not the calling test, which then goes on and
// fails on the scan's results.
void write(const QDir& root, const QString& relative, const QByteArray& content)
{
    const QString path = root.filePath(relative);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(CoreLayers, NoCoreFileIncludesAHigherFolderOrTheInterface)
{
    // TAVELLO_SOURCE_DIR has to be defined by the build as a string literal for QStringLiteral to
    // accept it.
    const LayerScan scan = scan_core_includes(QStringLiteral(TAVELLO_SOURCE_DIR));
    // The scan found the tree: every layer holds files.
    EXPECT_GT(scan.files, 50);
    EXPECT_TRUE(scan.violations.isEmpty()) << scan.violations.join(QLatin1Char('\n')).toStdString();
}

// The check on a small tree of its own: what it must flag and what it must leave alone.
TEST(CoreLayers, CheckFlagsUpwardIncludesInEveryFolderAndSubfolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir root(dir.path());
    write(root, QStringLiteral("src/core/base/Text.h"),
        "#pragma once\n#include <QString>\n#include \"core/base/Errors.h\"\n#include \"core/platform/Runtime.h\"\n");
    write(root, QStringLiteral("src/core/media/Runner.cpp"),
        "#include \"core/media/Runner.h\"\n"
        "#include \"core/base/Errors.h\"\n"
        "#include \"core/platform/Platform.h\"\n"
        "  #  include \"core/store/AppConfig.h\"\n"
        "// #include \"core/jobs/Job.h\" was here once\n"
        "const char* text = \"#include \\\"core/jobs/Job.h\\\"\";\n");
    write(root, QStringLiteral("src/core/media/commands/Cut.h"), "#include \"core/model/EditGraph.h\"\n");
    write(root, QStringLiteral("src/core/model/Graph.h"), "#include \"core/media/Clip.h\"\n#include <core/store/Store.h>\n");
    write(root, QStringLiteral("src/core/store/Settings.cpp"),
        "#include \"core/media/ExportPreset.h\"\n#include \"core/model/Project.h\"\n#include \"core/gadgets/Knob.h\"\n");
    write(root, QStringLiteral("src/core/jobs/Job.cpp"),
        "#include \"core/store/Temporaries.h\"\n#include \"ui/shell/MainWindow.h\"\n");
    write(root, QStringLiteral("src/core/Loose.h"), "#pragma once\n");
    write(root, QStringLiteral("src/core/gadgets/Knob.h"), "#pragma once\n");
    write(root, QStringLiteral("src/core/media/notes.txt"), "#include \"core/jobs/Job.h\"\n");

    const LayerScan scan = scan_core_includes(root.path());
    // notes.txt does not match the *.h or *.cpp filters, so 8 of the 9 written files are counted
    // and its include is never read.
    EXPECT_EQ(scan.files, 8);
    const QStringList expected{
        QStringLiteral("Loose.h lies outside the layers"),
        QStringLiteral("base/Text.h includes core/platform/Runtime.h"),
        QStringLiteral("gadgets/Knob.h lies outside the layers"),
        QStringLiteral("jobs/Job.cpp includes ui/shell/MainWindow.h"),
        QStringLiteral("media/Runner.cpp includes core/store/AppConfig.h"),
        QStringLiteral("media/commands/Cut.h includes core/model/EditGraph.h"),
        QStringLiteral("model/Graph.h includes core/store/Store.h"),
        QStringLiteral("store/Settings.cpp includes core/gadgets/Knob.h"),
    };
    EXPECT_EQ(scan.violations, expected) << scan.violations.join(QLatin1Char('\n')).toStdString();
}
