// Closing the window while a first install runs: the launcher cancels the
// job and waits for its roll-back before it goes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <atomic>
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
    // One byte a second: the job stays in the compiler download.
    text_copy(g_install_job.toolchain_url,
              (server_url() + "/fault/trickle/assets/w64devkit-x64-2.12.0.7z.exe").c_str());
    ASSERT_EQ(install_job_start(JOB_INSTALL), 0);
    static std::atomic<int> reports{0};
    g_install_job.on_progress = [](void*) { reports++; };
    for (int i = 0; i < 6000 && reports.load() == 0; i++) SDL_Delay(10);
    ASSERT_GT(reports.load(), 0);
    Launcher& L = g_launcher;
    L.screen = Screen::PROGRESS;
    launcher_shutdown(&L);
    EXPECT_EQ(g_install_job.state.load(), JOB_CANCELLED);
    EXPECT_TRUE(tree_of(dir.path) == before);
}
