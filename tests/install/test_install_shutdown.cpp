// Closing the window while a first install runs: the launcher cancels the
// job and waits for its roll-back before it goes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "core/launcher.h"
#include "install/install_test_util.h"

namespace fs = std::filesystem;

TEST(Shutdown, ClosingDuringAFirstInstallWaitsForTheRollBack) {
    put_demo_releases("shutdown");
    TempDir dir;
    fs::create_directories(dir / "Games");
    auto before = tree_of(dir.path);
    std::string game = dir / "Games/deeper/Tarvelo Vorlix";
    request_job(game, dir / "elsewhere/Vorlix Launcher", "shutdown");
    // The compiler download answers 500: the job waits a minute before it tries again.
    text_copy(g_install_job.toolchain_url, (server_url() + "/fault/500/assets/w64devkit-x64-2.12.0.7z.exe").c_str());
    for (int& w : g_install_job.retry_wait_ms) w = 60000;
    ASSERT_EQ(install_job_start(JOB_INSTALL), 0);
    auto waiting = [] {  // the newest log lines, read under the job's lock
        JobSnapshot snap;
        job_snapshot(&snap);
        for (int i = 0; i < snap.line_count; i++)
            if (strstr(snap.lines[i], "trying again (1 of 3)")) return true;
        return false;
    };
    for (int i = 0; i < 6000 && !waiting(); i++) SDL_Delay(10);
    ASSERT_TRUE(waiting());
    Launcher& L = g_launcher;
    L.screen = Screen::PROGRESS;
    launcher_shutdown(&L);
    EXPECT_EQ(g_install_job.state.load(), JOB_CANCELLED);
    EXPECT_TRUE(tree_of(dir.path) == before);
}
