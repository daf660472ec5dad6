// write_file and entry_path_is_safe, the two services both readers share.
#include "archive/archive.h"
#include "archive/archive_test_util.h"
#include "platform/platform.h"

TEST(EntryPath, SafeAndUnsafeNames) {
    struct Case {
        const char* name;
        int safe;
    } cases[] = {
        {"", 0}, {"/x", 0}, {"\\x", 0}, {"//x", 0}, {"\\\\server\\share\\x", 0},
        {"..", 0}, {"../x", 0}, {"..\\x", 0}, {"a/..", 0}, {"a/../../x", 0}, {"a\\..\\b", 0}, {"a/./../../x", 0},
        {"C:x", 0}, {"C:\\x", 0}, {"C:/x", 0}, {"stream:name", 0}, {"file.txt:ads", 0},
        {"a..b/c", 1}, {"..hidden", 1}, {"./x", 1}, {"a/./b", 1}, {"dir/", 1}, {"a.b/c.d", 1},
        // Names Windows can't hold: a trailing dot or space, device names.
        {"x..", 0}, {"a/b..", 0}, {"...", 0}, {"x.", 0}, {"x ", 0}, {"dir./f", 0}, {"dir /f", 0}, {"a\\b.", 0},
        {"NUL", 0}, {"nul", 0}, {"Con.txt", 0}, {"a/aux.c", 0}, {"PRN.tar.gz", 0}, {"COM1", 0}, {"lpt9.log", 0},
        {"NUL .txt", 0}, {"nul/x", 0},
        {"COM0", 0}, {"lpt0.txt", 0}, {"CONIN$", 0}, {"conout$.log", 0}, {"a/Conin$", 0}, {"COM\u00b9", 0},
        {"lpt\u00b2.txt", 0}, {"Com\u00b3 .x", 0}, {"d/LPT\u00b9", 0},
        {"COM10", 1}, {"CONSOLE", 1}, {"nullify.c", 1}, {"xnul", 1}, {"LPT", 1}, {"a.nul", 1}, {"CONIN", 1},
        {"CONIN$x", 1}, {"COM\u00b4", 1}, {"COM\u00b9x", 1}, {"\u00b9", 1}, {"caf\u00e9/\u65e5\u672c", 1},
        // Characters Windows refuses in a name: control characters and < > " | ? *.
        {"a<b", 0}, {"a>b", 0}, {"say\"hi\"", 0}, {"a|b", 0}, {"why?", 0}, {"*.txt", 0}, {"d?r/x", 0},
        {"tab\tname", 0}, {"\x01", 0}, {"a/b\x1f", 0}, {"new\nline", 0}, {"del\x7f", 1}, {"a{b}[c]~!#$%&'()+,;=@^`", 1},
        // Names of no file or folder of their own.
        {".", 0}, {"./", 0}, {"a/.", 0}, {".//.", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(entry_path_is_safe(c.name), c.safe) << c.name;
    std::string deep;
    for (int i = 0; i < 40; i++) deep += "../";
    EXPECT_EQ(entry_path_is_safe((deep + "x").c_str()), 0);
}

TEST(WriteFile, WritesCreatesParentsAndComparesFirst) {
    TempDir d;
    std::string data(200000, 'a');  // more than one 64 KiB compare chunk
    for (size_t i = 0; i < data.size(); i++) data[i] = char('a' + i % 23);
    const std::string path = d / "new/sub/file.bin";
    EXPECT_EQ(write_file(path.c_str(), data.data(), data.size(), 1), 1);
    EXPECT_EQ(read_bytes(path), data);
    EXPECT_EQ(write_file(path.c_str(), data.data(), data.size(), 1), 0);  // identical: untouched
    EXPECT_EQ(write_file(path.c_str(), data.data(), data.size(), 0), 1);  // no compare: written

    std::string last_chunk_differs = data;
    last_chunk_differs.back() = '!';
    EXPECT_EQ(write_file(path.c_str(), last_chunk_differs.data(), data.size(), 1), 1);
    EXPECT_EQ(read_bytes(path), last_chunk_differs);
    EXPECT_EQ(write_file(path.c_str(), data.data(), 10, 1), 1);  // other size
    EXPECT_EQ(read_bytes(path), data.substr(0, 10));

    const std::string empty = d / "empty";
    EXPECT_EQ(write_file(empty.c_str(), nullptr, 0, 1), 1);
    EXPECT_TRUE(file_exists(empty));
    EXPECT_EQ(read_bytes(empty), "");
    EXPECT_EQ(write_file(empty.c_str(), "", 0, 1), 0);

    // Backslashes separate folders too.
    const std::string back = d.path + "\\back\\slash.txt";
    EXPECT_EQ(write_file(back.c_str(), "x", 1, 0), 1);
    EXPECT_EQ(read_bytes(d / "back/slash.txt"), "x");
}

TEST(WriteFile, FailsWhereNoFileCanBe) {
    TempDir d;
    write_bytes(d / "plain", "x");
    const std::string under_file = d / "plain/child.txt";
    EXPECT_EQ(write_file(under_file.c_str(), "y", 1, 0), -1);
    const std::string folder = d.path;  // a folder can't be opened as a file
    EXPECT_EQ(write_file(folder.c_str(), "y", 1, 1), -1);
}

// Both writers (the whole-entry one here, the piece by piece one through the
// 7z reader) put a file under its name only when it is complete.
TEST(WriteFile, TheNameHoldsTheOldFileOrNothingUntilTheNewOneIsWhole) {
    TempDir d;
    const std::string data(300000, 'n');
    // An existing file stays untouched (and no temporary is left) when the
    // new one can't be written whole; a new one never appears.
#ifndef _WIN32
    write_bytes(d / "old.bin", "older\n");
    std::string rc = with_file_size_limit(100000, [&] {
        int a = write_file((d / "old.bin").c_str(), data.data(), data.size(), 0);
        int b = write_file((d / "sub/new.bin").c_str(), data.data(), data.size(), 0);
        return std::to_string(a) + " " + std::to_string(b);
    });
    EXPECT_EQ(rc, "-1 -1");
    EXPECT_EQ(read_bytes(d / "old.bin"), "older\n");
    EXPECT_FALSE(file_exists(d / "sub/new.bin"));
    EXPECT_EQ(temporaries_below(d.path), std::vector<std::string>{});
#endif
    // A file named as a temporary would be is never written over.
    write_bytes(d / "keep", "kept\n");
    for (int i = 0; i < 8; i++) {
        char name[64];
        snprintf(name, sizeof name, ".~%lu.%d", platform_process_id(), i);
        write_bytes(d / name, name);
    }
    for (int i = 0; i < 4; i++) EXPECT_EQ(write_file((d / "keep").c_str(), "new\n", 4, 0), 1);
    EXPECT_EQ(read_bytes(d / "keep"), "new\n");
    for (int i = 0; i < 8; i++) {
        char name[64];
        snprintf(name, sizeof name, ".~%lu.%d", platform_process_id(), i);
        EXPECT_EQ(read_bytes(d / name), name);
    }
#ifndef _WIN32
    EXPECT_EQ(list_tree(d.path).size(), 11u);  // keep, the eight, old.bin and sub/
#else
    EXPECT_EQ(list_tree(d.path).size(), 9u);
#endif
}

// A killed writer's temporaries go at the next sweep, in every folder below;
// those of a running writer (this process) and names that only look alike stay.
TEST(WriteFile, StaleTemporariesOfGoneWritersAreSwept) {
    TempDir d;
    const unsigned long gone = 0x7ffffff0;  // no such process
    const std::string own = ".~" + std::to_string(platform_process_id()) + ".0";
    const std::string stale[] = {".~" + std::to_string(gone) + ".0", "sub/deeper/.~" + std::to_string(gone) + ".7"};
    const std::string kept[] = {own, "sub/" + own, "sub/.~12x.0", "sub/.~", "sub/x.~1.0", "sub/deeper/file"};
    platform_make_dirs((d / "sub/deeper").c_str());
    for (const std::string& name : stale) ASSERT_TRUE(write_bytes(d / name, "x")) << name;
    for (const std::string& name : kept) ASSERT_TRUE(write_bytes(d / name, "x")) << name;
    EXPECT_EQ(archive_remove_stale_temps(d.path.c_str()), 2);
    for (const std::string& name : stale) EXPECT_FALSE(platform_path_exists((d / name).c_str())) << name;
    for (const std::string& name : kept) EXPECT_TRUE(platform_path_exists((d / name).c_str())) << name;
}
