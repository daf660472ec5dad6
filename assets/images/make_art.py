#!/usr/bin/python3
"""Draws the launcher's two images in the house palette and writes them here:
logo.png (1200 x 500, the title with the product word, on transparency) and
sprite.png (256 x 404, pixel art on transparency, drawn at 64 x 101 and
enlarged four times). Run it on purpose after changing the art; the build
embeds the committed outputs. Needs python3-pil and the fonts that
scripts/setup puts in the dependency cache."""
import math
import os
import sys

from PIL import Image, ImageChops, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "vorlix-deps", "fonts")

INK = (5, 10, 31, 255)
NAVY = (10, 18, 56, 255)
BLUE = (27, 44, 122, 255)
BLUE_LIGHT = (49, 66, 144, 255)
GOLD = (255, 194, 26, 255)
GOLD_LIGHT = (255, 214, 92, 255)
GOLD_DARK = (214, 140, 10, 255)
RED = (224, 38, 58, 255)
RED_DARK = (150, 20, 44, 255)
MUTED = (135, 150, 214, 255)
WHITE = (255, 255, 255, 255)
SKIN = (246, 196, 150, 255)
SKIN_SHADE = (214, 142, 110, 255)
PANTS = (58, 74, 160, 255)
PANTS_SHADE = (40, 52, 120, 255)

LEAN = math.tan(math.radians(14))


def font(name, size):
    return ImageFont.truetype(os.path.join(FONTS, name + ".ttf"), size)


def lean(img, amount=LEAN):
    """Shears an image so it leans right about its horizontal centre line."""
    w, h = img.size
    return img.transform((w, h), Image.AFFINE, (1, amount, -amount * h / 2, 0, 1, 0), Image.BICUBIC)


def text_layer(size, text, fnt, fill, xy, spacing=0, stroke=0, stroke_fill=None):
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    x, y = xy
    for ch in text:
        d.text((x, y), ch, font=fnt, fill=fill, stroke_width=stroke, stroke_fill=stroke_fill or fill)
        x += d.textlength(ch, font=fnt) + spacing
    return layer


def text_extent(text, fnt, spacing=0):
    d = ImageDraw.Draw(Image.new("RGBA", (1, 1)))
    return sum(d.textlength(ch, font=fnt) for ch in text) + spacing * (len(text) - 1)


def slanted(d, x, y, w, h, fill):
    k = h * 0.5 * LEAN
    d.polygon([(x + k, y), (x + w + k, y), (x + w - k, y + h), (x - k, y + h)], fill=fill)


def make_logo():
    W, H = 1200, 500
    out = Image.new("RGBA", (W, H), (0, 0, 0, 0))

    # Speed stripes behind the title.
    d = ImageDraw.Draw(out)
    for i, (y, h, c) in enumerate([(96, 14, RED), (120, 8, GOLD), (300, 10, GOLD), (318, 6, RED)]):
        x0 = 40 + 60 * (i % 2)
        slanted(d, x0, y, 1040 - 80 * (i % 2), h, c)

    # The title: gold letters, an ink outline, a stacked white and red shadow.
    title = "TARVELO"
    tf = font("SairaCondensed-ExtraBold", 250)
    spacing = 6
    tw = text_extent(title, tf, spacing)
    tx, ty = (W - tw) / 2, 20
    for dx, c in [(22, INK), (16, RED), (9, WHITE)]:
        out.alpha_composite(lean(text_layer((W, H), title, tf, c, (tx + dx, ty + dx), spacing, 12, c)))
    face = text_layer((W, H), title, tf, GOLD, (tx, ty), spacing, 12, INK)
    # A lighter upper half on the letters, cut by a hard line (no gradient).
    inner = text_layer((W, H), title, tf, GOLD, (tx, ty), spacing)
    band = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(band).rectangle([0, 0, W, ty + 150], fill=GOLD_LIGHT)
    band.putalpha(ImageChops.multiply(band.getchannel("A"), inner.getchannel("A")))
    face.alpha_composite(band)
    out.alpha_composite(lean(face))

    # The product word on a slanted blue banner with gold end caps.
    word = "VORLIX"
    wf = font("ChakraPetch-BoldItalic", 92)
    ws = 26
    ww = text_extent(word, wf, ws)
    bw, bh = ww + 140, 118
    bx, by = (W - bw) / 2, 350
    d = ImageDraw.Draw(out)
    slanted(d, bx + 10, by + 10, bw, bh, INK)
    slanted(d, bx, by, bw, bh, INK)
    slanted(d, bx + 6, by + 6, bw - 12, bh - 12, BLUE)
    slanted(d, bx + 6, by + 6, bw - 12, 16, BLUE_LIGHT)
    for cx in (bx - 70, bx + bw + 22):
        slanted(d, cx, by + 26, 48, bh - 52, INK)
        slanted(d, cx + 5, by + 31, 38, bh - 62, GOLD)
    wx = (W - ww) / 2 + 4
    out.alpha_composite(text_layer((W, H), word, wf, INK, (wx + 5, by + 8 + 5), ws))
    out.alpha_composite(text_layer((W, H), word, wf, WHITE, (wx, by + 8), ws))
    out.save(os.path.join(HERE, "logo.png"), optimize=True)


def make_sprite():
    """A young courier in a flight jacket and a long red scarf, one fist up."""
    W, H = 64, 101
    img = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    r = d.rectangle
    p = d.polygon
    e = d.ellipse

    # Scarf tail streaming to the left (behind the body).
    p([(26, 40), (4, 33), (1, 39), (9, 44), (2, 50), (16, 51), (24, 47)], fill=RED)
    p([(16, 48), (2, 50), (10, 53)], fill=RED_DARK)
    # Legs and boots.
    r([22, 72, 30, 88], fill=PANTS)
    r([34, 72, 42, 88], fill=PANTS)
    r([27, 74, 29, 88], fill=PANTS_SHADE)
    r([39, 74, 41, 88], fill=PANTS_SHADE)
    r([20, 88, 31, 97], fill=RED)
    r([33, 88, 44, 97], fill=RED)
    r([20, 95, 31, 98], fill=WHITE)
    r([33, 95, 44, 98], fill=WHITE)
    r([21, 89, 23, 92], fill=GOLD)
    r([34, 89, 36, 92], fill=GOLD)
    # Jacket.
    p([(18, 46), (46, 46), (48, 72), (16, 72)], fill=BLUE)
    p([(18, 46), (26, 46), (24, 72), (16, 72)], fill=BLUE_LIGHT)
    r([31, 48, 32, 70], fill=GOLD)
    r([16, 68, 48, 72], fill=GOLD)
    r([30, 68, 34, 72], fill=GOLD_DARK)
    # Left arm down with a glove; right arm raised in a fist.
    p([(12, 48), (19, 47), (20, 64), (13, 64)], fill=BLUE)
    r([11, 63, 19, 69], fill=WHITE)
    p([(43, 49), (48, 46), (58, 26), (53, 24), (45, 40)], fill=BLUE)
    p([(43, 49), (45, 47), (55, 25), (53, 24), (45, 40)], fill=BLUE_LIGHT)
    r([51, 15, 60, 24], fill=WHITE)
    r([52, 16, 59, 17], fill=MUTED)
    r([51, 22, 60, 24], fill=MUTED)
    r([50, 24, 60, 27], fill=GOLD)
    # Scarf round the neck.
    p([(20, 40), (44, 40), (46, 47), (18, 47)], fill=RED)
    r([20, 45, 46, 47], fill=RED_DARK)
    # Head: face, ears, hair with spikes, goggles on the brow.
    e([17, 14, 47, 43], fill=SKIN)
    r([26, 40, 38, 41], fill=SKIN_SHADE)
    r([14, 26, 18, 32], fill=SKIN_SHADE)
    r([46, 26, 50, 32], fill=SKIN_SHADE)
    p([(14, 22), (12, 8), (20, 12), (22, 2), (30, 9), (36, 0), (40, 9), (49, 4), (47, 14), (52, 18),
       (48, 24), (44, 18), (20, 18), (16, 26)], fill=BLUE)
    p([(22, 4), (30, 9), (26, 12), (20, 12)], fill=BLUE_LIGHT)
    p([(36, 2), (40, 9), (34, 11)], fill=BLUE_LIGHT)
    r([16, 17, 48, 21], fill=GOLD)
    e([19, 15, 29, 23], fill=GOLD_DARK)
    e([35, 15, 45, 23], fill=GOLD_DARK)
    e([21, 16, 27, 22], fill=MUTED)
    e([37, 16, 43, 22], fill=MUTED)
    r([22, 17, 23, 18], fill=WHITE)
    r([38, 17, 39, 18], fill=WHITE)
    # Eyes, brows, mouth.
    r([23, 26, 27, 31], fill=WHITE)
    r([37, 26, 41, 31], fill=WHITE)
    r([25, 27, 27, 31], fill=NAVY)
    r([39, 27, 41, 31], fill=NAVY)
    r([26, 27, 26, 28], fill=WHITE)
    r([40, 27, 40, 28], fill=WHITE)
    r([22, 24, 27, 24], fill=INK)
    r([37, 24, 42, 24], fill=INK)
    r([29, 35, 35, 35], fill=INK)
    r([30, 36, 34, 36], fill=RED_DARK)
    r([20, 32, 22, 33], fill=(240, 150, 140, 255))
    r([42, 32, 44, 33], fill=(240, 150, 140, 255))

    # A one-pixel ink outline around everything.
    alpha = img.getchannel("A").point(lambda a: 255 if a else 0)
    grown = alpha.filter(ImageFilter.MaxFilter(3))
    outline = Image.new("RGBA", (W, H), INK)
    outline.putalpha(ImageChops.subtract(grown, alpha))
    img.alpha_composite(outline)
    img = img.resize((W * 4, H * 4), Image.NEAREST)
    img.save(os.path.join(HERE, "sprite.png"), optimize=True)


if __name__ == "__main__":
    if not os.path.isdir(FONTS):
        sys.exit(f"{FONTS} is missing: run scripts/setup")
    make_logo()
    make_sprite()
