// Both readers keep the execute bit an archive records for a file, so an
// unpacked program runs; files without it stay plain. The archives are made
// here by Info-ZIP zip and 7-Zip from files with known modes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archive/archive.h"
#include "support/test_support.h"

namespace {

bool executable(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

}  // namespace

TEST(ExecuteBit, KeptByZipAnd7z) {
    TempDir dir;
    ASSERT_EQ(run_shell("cd '" + dir.path + "' && mkdir -p t/bin && printf '#!/bin/sh\\necho hi\\n' > t/bin/tool && "
                        "chmod 755 t/bin/tool && echo text > t/readme && chmod 644 t/readme && "
                        "zip -qr a.zip t && 7zz a -bso0 a.7z t"),
              0);
    char err[256];
    std::string zip_out = dir / "zip", sz_out = dir / "7z";
    ASSERT_EQ(zip_extract((dir / "a.zip").c_str(), zip_out.c_str(), nullptr, 0, nullptr, nullptr, nullptr, err,
                          sizeof err), 0) << err;
    ASSERT_EQ(sevenzip_extract((dir / "a.7z").c_str(), sz_out.c_str(), nullptr, nullptr, nullptr, err, sizeof err), 0)
        << err;
    for (const std::string& out : {zip_out, sz_out}) {
        EXPECT_TRUE(executable(out + "/t/bin/tool")) << out;
        EXPECT_FALSE(executable(out + "/t/readme")) << out;
        EXPECT_EQ(run_shell("'" + out + "/t/bin/tool' > /dev/null"), 0) << out;
    }
}
