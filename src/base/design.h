// The launcher's design size, written once: every screen is laid out on a
// 960 x 540 canvas and scaled to the window, the window never gets smaller
// than it, and the background video is decoded at it.
#pragma once

constexpr int DESIGN_W = 960;
constexpr int DESIGN_H = 540;
