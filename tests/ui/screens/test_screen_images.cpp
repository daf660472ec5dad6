// Reference images of every screen in its main states, drawn by the real
// frame at 960 x 540 and compared with the committed PNGs in reference/.
// A pixel differs when a channel is more than 40 apart; a few hundred may
// (the spinner turns with the clock, glyph edges may round differently).
// The logo and the sprite are left out of the comparison: their art has its
// own reference images, and a new drawing of them is no layout change.
// Regenerate on purpose only: tests/ui/screens/update_references.sh.
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "screen_fixture.h"
#include "ui/icons.h"

namespace fs = std::filesystem;

namespace {

// Exactly 40 apart still passes; 41 makes the pixel count.
constexpr int CHANNEL_TOLERANCE = 40;
// An absolute count, not a share: 400 of the 518,400 pixels at 960 x 540 is under 0.1 percent.
constexpr int PIXELS_ALLOWED = 400;

struct Rect {
    int x, y, w, h;
};
// Where the screens draw the two images (design units = pixels at 960 x 540).
constexpr Rect ART[] = {
    {32, 20, 201, 85},    // logo, setup and progress
    {754, 116, 151, 238}, // sprite, progress
    {30, 66, 431, 181},   // logo, home tabs
    {744, 44, 121, 191},  // sprite, home tabs
};

// Right and bottom edges are exclusive: the first rectangle covers x 32 to 232 and y 20 to 104.
// All four are applied to each image whichever screen it shows, so nothing drawn inside them is
// compared.
bool in_art(int x, int y) {
    for (const Rect& r : ART) {
        if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return true;
    }
    return false;
}

// Newest first, as the catalogue expects. The notes differ on purpose: bold text, a link, a plain
// paragraph and no notes at all. The list is one static object, so iterators from separate calls
// belong to the same vector, which PlayAndUpdates relies on.
const std::vector<TestRelease>& demo_releases() {
    static const std::vector<TestRelease> r = {
        {"1.3.0",
         "## Highlights\n- Boost gauge on the HUD, left or right\n- Drop dash and peel out can be switched off\n"
         "## Fixes\n- Music no longer stops after the title screen\n",
         "2026-03-14"},
        {"1.2.0",
         "## Highlights\n- Widescreen camera that follows the **action**\n- [Scanlines](https://example.org) and an "
         "LCD grid\n\n## Fixes\n- Saves are kept when the game folder moves\n- The window remembers its size\n",
         "2026-02-01"},
        {"1.1.0", "## Highlights\n- Speedometer in three styles\n\nA small release between two big ones.\n", "2025-12-24"},
        {"1.0.0", "", "2025-11-30"},
    };
    return r;
}

class ScreenImages : public ScreenTest {
protected:
    // The base class goes first because textures can only be made once a renderer exists.
    void SetUp() override {
        ScreenTest::SetUp();
        EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
        logo_ = load_png_texture(logo.data, logo.size, 0);
        sprite_ = load_png_texture(sprite.data, sprite.size, 1);
        textures();
        // Off the canvas, so no widget is drawn hovered in a reference image.
        ui_harness_pointer(-100, -100);
    }
    // The textures belong to the renderer that the base class is about to destroy, so they go
    // before it.
    void TearDown() override {
        if (logo_) SDL_DestroyTexture(logo_);
        if (sprite_) SDL_DestroyTexture(sprite_);
        ScreenTest::TearDown();
    }
    // Called after each launcher_init_state, to hand the launcher the textures again. The fixture
    // keeps ownership.
    void textures() {
        L.logo_texture = logo_;
        L.sprite_texture = sprite_;
    }
    void installed(const std::string& version) {
        start_installed("installed=1\nversion=" + version + "\n", "window_scale=4\nscanlines=2\nvolume=11\n");
        textures();
    }
    void expect_matches(const std::string& name);

    SDL_Texture* logo_ = nullptr;
    SDL_Texture* sprite_ = nullptr;
};

// Any ASSERT in here leaves only this function, and the final failure is non-fatal, so a test goes
// on to its remaining images and one run reports all that differ.
void ScreenImages::expect_matches(const std::string& name) {
    frame();
    frame();  // the second frame shows what the first one's clicks and prompts changed
    // Without VORLIX_SOURCE the reference folder is looked up from the working directory.
    std::string ref = std::string(getenv("VORLIX_SOURCE") ? getenv("VORLIX_SOURCE") : ".") +
                      "/tests/ui/screens/reference/" + name + ".png";
    // In update mode the frame becomes the new reference and nothing is compared, so such a run
    // passes whatever was drawn.
    if (getenv("VORLIX_UPDATE_REFERENCES")) {
        fs::create_directories(fs::path(ref).parent_path());
        ASSERT_TRUE(ui_harness_save_png(ref)) << ref;
        return;
    }
    int w = 0, h = 0, rw = 0, rh = 0;
    std::vector<unsigned char> got = ui_harness_rgba(&w, &h);
    std::vector<unsigned char> want = ui_harness_load_png(ref, &rw, &rh);
    ASSERT_FALSE(want.empty()) << "no reference image " << ref;
    // Sizes must agree before the loop, which uses offsets of the drawn image to index the
    // reference.
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    int differing = 0;
    for (size_t i = 0; i + 3 < got.size(); i += 4) {
        // Four bytes make a pixel: at 960 wide, byte 76928 is pixel 19232, which is x 32, y 20,
        // the first pixel of the logo rectangle.
        int p = static_cast<int>(i / 4);
        if (in_art(p % w, p / w)) continue;
        for (int c = 0; c < 3; c++) {
            if (abs(got[i + c] - want[i + c]) > CHANNEL_TOLERANCE) {
                // A pixel counts once, however many of its channels are off.
                differing++;
                break;
            }
        }
    }
    if (differing > PIXELS_ALLOWED) {
        // The drawn frame is saved only on failure, under the reference's name, so the two can be
        // laid side by side.
        std::string out = std::string(getenv("VORLIX_TEST_TMP") ? getenv("VORLIX_TEST_TMP") : ".") + "/" + name + ".png";
        ui_harness_save_png(out);
        ADD_FAILURE() << name << ": " << differing << " pixels differ from " << ref << " (this frame: " << out << ")";
    }
}

}  // namespace

// The images build on each other: the ROM accepted for the third is still chosen in the fourth,
// where only the probe changes. Both probes report the largest 64-bit number as space and differ
// in the second answer, 1 or 0. They are locals, so they have to live until the last frame is
// drawn.
TEST_F(ScreenImages, Setup) {
    SetupDiskProbe roomy = {[](const char*) -> uint64_t { return ~0ull; }, [](const char*) { return 1; }};
    SetupDiskProbe locked = {[](const char*) -> uint64_t { return ~0ull; }, [](const char*) { return 0; }};
    // Replaces the scratch folder's path, which would put a different text into the image on each
    // machine.
    text_copy(L.install_dir, "C:\\Games\\Tarvelo Vorlix");
    setup_set_disk_probe(&roomy);
    set_catalogue(CATALOGUE_FETCHING);
    expect_matches("setup_empty");

    std::string bad = dir / "Tarvelo (Europe).gba";
    // The name looks like a ROM but the content isn't one, so the refusal comes from the content.
    write_bytes(bad, "not a rom");
    launcher_choose_rom(&L, bad.c_str());
    set_catalogue(CATALOGUE_FAILED);
    expect_matches("setup_rom_refused");

    // The refused file is simply replaced by a second choice, without starting the launcher again.
    launcher_choose_rom(&L, test_rom_path().c_str());
    set_catalogue(CATALOGUE_READY, demo_releases());
    expect_matches("setup_rom_accepted");

    setup_set_disk_probe(&locked);
    expect_matches("setup_folder_not_writable");
}

TEST_F(ScreenImages, Progress) {
    L.screen = Screen::PROGRESS;
    text_copy(L.install_dir, "C:\\Games\\Tarvelo Vorlix");
    set_job(JOB_INSTALL, JOB_RUNNING, 3, 0.62);
    // Moves the start 90 seconds back. It has to follow set_job, which stores the current time.
    g_install_job.start_ticks.store(SDL_GetTicks() - 90000);
    expect_matches("progress_running");

    std::vector<std::string> log;
    for (int i = 1; i <= 20; i++) log.push_back("gcc -O2 -c src/stage_" + std::to_string(i) + ".c -o build/stage_" + std::to_string(i) + ".o");
    // Step 3 counts from zero, so it is "Compiling the game", the step the compiler lines belong
    // to.
    set_job(JOB_INSTALL, JOB_RUNNING, 3, 0.7, log);
    L.show_details = true;
    expect_matches("progress_log");
    L.show_details = false;

    set_job(JOB_INSTALL, JOB_FAILED, 1, 0.31);
    // Set after the job record; the later set_job calls leave this text in place until it is
    // written again.
    text_copy(g_install_job.error_text, "Couldn't download the Vorlix code: GitHub refused the request (403), try again later");
    expect_matches("progress_failed");

    set_job(JOB_UNINSTALL, JOB_DONE, 4, 1.0);
    g_install_job.keep_save = 1;
    expect_matches("progress_uninstalled");

    // A full log with a failure: the panel ends above the failure text.
    log.clear();
    // A long log to fill the panel; set_job keeps the newest JOB_LOG_LINES of these lines.
    for (int i = 1; i <= 300; i++) log.push_back("make[2]: *** [Makefile:" + std::to_string(i) + ": build/stage.o] Error 1");
    set_job(JOB_INSTALL, JOB_FAILED, 3, 0.74, log);
    text_copy(g_install_job.error_text,
              "Compiling the game failed (make exited with code 2). The last lines of the log say what went wrong; "
              "the full log is in Vorlix Launcher.log beside the launcher.");
    L.show_details = true;
    expect_matches("progress_log_failed");
    L.show_details = false;
}

TEST_F(ScreenImages, PlayAndUpdates) {
    installed("1.2.0");
    L.update_prompt_done = true;
    // Leaving out the first release makes 1.2.0 the newest, equal to the installed version, so
    // there is no update to offer. The full list below brings 1.3.0 back and with it the update.
    set_catalogue(CATALOGUE_READY, std::vector<TestRelease>(demo_releases().begin() + 1, demo_releases().end()));
    expect_matches("play_up_to_date");

    set_catalogue(CATALOGUE_READY, demo_releases());
    expect_matches("play_update_available");

    // Initialises the launcher again with an older version, three releases behind, so the flag and
    // the screen are set after it.
    installed("1.0.0");
    L.update_prompt_done = true;
    L.screen = Screen::UPDATES;
    set_catalogue(CATALOGUE_READY, demo_releases());
    expect_matches("updates_available");

    // No releases are passed, so the list is emptied along with the change of state.
    set_catalogue(CATALOGUE_FAILED);
    expect_matches("updates_failed");

    // Highlights that wrap: the cards show what fits and keep their buttons on the canvas.
    std::string notes = "## Highlights\n";
    for (int i = 1; i <= 5; i++)
        notes += "- Highlight " + std::to_string(i) + ": a long line about the widescreen camera, the boost gauge and "
                 "the drop dash that wraps over more than one line of the card\n";
    // All four releases carry the same long notes, so each card drawn from them has to cope with
    // wrapping, not just the first.
    set_catalogue(CATALOGUE_READY, {{"1.3.0", notes}, {"1.2.0", notes}, {"1.1.0", notes}, {"1.0.0", notes}});
    expect_matches("updates_long_highlights");
    L.screen = Screen::PLAY;
    expect_matches("play_long_highlights");
}

// A window wider than 16:9 (1600 x 600): the canvas in the middle, the bars
// beside it the clear colour (the backdrop's bands stop at the canvas).
TEST_F(ScreenImages, WideWindow) {
    // Opening the harness again destroys the old renderer and its textures, so these are freed
    // first and loaded anew below. TearDown then frees the new pair.
    if (logo_) SDL_DestroyTexture(logo_);
    if (sprite_) SDL_DestroyTexture(sprite_);
    ASSERT_TRUE(ui_harness_open(1600, 600));
    // The new window is created hidden, and the frame draws nothing for a hidden window.
    SDL_ShowWindow(g_ui.window);
    ui_update_layout();
    EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
    logo_ = load_png_texture(logo.data, logo.size, 0);
    sprite_ = load_png_texture(sprite.data, sprite.size, 1);
    // Besides the version, this gives the launcher the new renderer, window and textures in place
    // of the destroyed ones.
    installed("1.2.0");
    L.update_prompt_done = true;
    set_catalogue(CATALOGUE_READY, demo_releases());
    expect_matches("play_1600x600");
}

TEST_F(ScreenImages, OptionsPagesAndDialogs) {
    installed("1.2.0");
    L.update_prompt_done = true;
    set_catalogue(CATALOGUE_READY, demo_releases());
    L.screen = Screen::OPTIONS;
    // The order must match the options_page numbers, since the index selects the page and the name
    // selects its reference: 5 is the launcher page, 6 the advanced one.
    const char* pages[] = {"display", "sound", "gameplay", "hud", "controls", "launcher", "advanced"};
    for (int i = 0; i < 7; i++) {
        L.options_page = i;
        expect_matches(std::string("options_") + pages[i]);
    }
    L.options_page = 5;
    L.keep_save = true;
    // A fixed path again, so the dialog doesn't show the scratch folder.
    text_copy(L.install_dir, "C:\\Games\\Tarvelo Vorlix");
    L.modal = Modal::UNINSTALL_CONFIRM;
    expect_matches("dialog_uninstall");
    L.options_page = 6;
    text_copy(L.modal_text,
              "Your save and settings go back to the backup of 2026-03-14 18:05 (version 1.1.0). The current ones are "
              "backed up first.");
    // Each dialog replaces the one before it by assigning the modal field; its text is filled in
    // before the frame is drawn.
    L.modal = Modal::RESTORE_CONFIRM;
    expect_matches("dialog_restore");
    text_copy(L.modal_title, "GAME NOT FOUND");
    text_copy(L.modal_text, "The game exe is missing. Use Options > Launcher > Repair install.");
    L.modal = Modal::MESSAGE;
    L.screen = Screen::PLAY;
    expect_matches("dialog_message");
}

TEST_F(ScreenImages, Changelog) {
    installed("1.1.0");
    L.update_prompt_done = true;
    L.screen = Screen::CHANGELOG;
    std::vector<TestRelease> many = demo_releases();
    // Adds nine entries, 0.9.0 down to 0.1.0, to the four demo releases. The counter also serves
    // as the month, so the dates fall with the versions and the list of 13 stays newest first.
    for (int i = 9; i >= 1; i--) many.push_back({"0." + std::to_string(i) + ".0", "- Early build " + std::to_string(i) + "\n", "2025-0" + std::to_string(i) + "-01"});
    set_catalogue(CATALOGUE_READY, many);
    // Counting from zero, entry 7 is 0.6.0: four demo releases, then 0.9.0, 0.8.0 and 0.7.0 come
    // before it.
    L.changelog_selected = 7;
    expect_matches("changelog_paging");

    set_catalogue(CATALOGUE_READY, demo_releases());
    // Back to the top entry, 1.3.0, which is newer than the installed 1.1.0.
    L.changelog_selected = 0;
    expect_matches("changelog_update");

    set_catalogue(CATALOGUE_FAILED);
    expect_matches("changelog_empty");
}
