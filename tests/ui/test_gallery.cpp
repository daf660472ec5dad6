// Reference images: the gallery frame at 960 x 540 and 1920 x 1080 against
// the committed PNGs in tests/ui/reference. A pixel may differ by a few
// levels per channel (float rounding between compilers); anything more fails
// and the frame is written next to the build for a look. The references
// change only through tests/ui/update_references.sh, which sets
// VORLIX_UPDATE_REFERENCES=1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"
#include "support/ui_harness.h"
#include "ui/icons.h"

namespace {

constexpr int CHANNEL_TOLERANCE = 6;
constexpr double MAX_ODD_PIXELS = 0.001;  // share of pixels allowed beyond the tolerance

std::string reference_path(int w, int h) {
    return std::string(getenv("VORLIX_SOURCE") ? getenv("VORLIX_SOURCE") : ".") + "/tests/ui/reference/gallery_" +
           std::to_string(w) + "x" + std::to_string(h) + ".png";
}

void render_gallery(int w, int h) {
    ASSERT_TRUE(ui_harness_open(w, h));
    EmbeddedAsset logo = ui_embedded_logo(), sprite = ui_embedded_sprite();
    SDL_Texture* logo_t = load_png_texture(logo.data, logo.size, 0);
    SDL_Texture* sprite_t = load_png_texture(sprite.data, sprite.size, 1);
    ui_harness_pointer(-1, -1);
    ui_harness_frame([&] { ui_harness_draw_gallery(logo_t, sprite_t); });
}

class Gallery : public ::testing::TestWithParam<std::pair<int, int>> {
    void TearDown() override { ui_harness_close(); }
};

TEST_P(Gallery, MatchesTheReference) {
    auto [w, h] = GetParam();
    render_gallery(w, h);
    std::string ref = reference_path(w, h);
    const char* update = getenv("VORLIX_UPDATE_REFERENCES");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(ui_harness_save_png(ref)) << ref;
        GTEST_SKIP() << "wrote " << ref;
    }
    int rw = 0, rh = 0, fw = 0, fh = 0;
    std::vector<unsigned char> want = ui_harness_load_png(ref, &rw, &rh);
    ASSERT_FALSE(want.empty()) << ref << " is missing: run tests/ui/update_references.sh";
    std::vector<unsigned char> got = ui_harness_rgba(&fw, &fh);
    ASSERT_EQ(rw, fw);
    ASSERT_EQ(rh, fh);
    long worst = 0;
    long odd = ui_harness_odd_pixels(got, want, CHANNEL_TOLERANCE, &worst);
    if (odd > (long)(MAX_ODD_PIXELS * fw * fh)) {
        std::string actual = std::string(getenv("VORLIX_TEST_TMP") ? getenv("VORLIX_TEST_TMP") : ".") + "/gallery_" +
                             std::to_string(w) + "x" + std::to_string(h) + ".actual.png";
        ui_harness_save_png(actual);
        FAIL() << odd << " pixels differ from " << ref << " by more than " << CHANNEL_TOLERANCE
               << " (worst " << worst << "); this frame: " << actual;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, Gallery, ::testing::Values(std::make_pair(960, 540), std::make_pair(1920, 1080)),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

}  // namespace
