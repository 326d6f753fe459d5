#!/usr/bin/python3
"""The desktop checks' measures on drawn pictures: the detail measure tells a scene drawn at 2x
from the same scene drawn at 1x and enlarged (pixel by pixel, bilinear, bicubic), and the
window, its content and its background are found on a plain screen, light and dark."""

import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktopshots import BACKGROUND, background_strip, brightness, content_box, \
    detail, detail_ratio, window_box  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FACTOR = 3  # as desktop-check asks of the release file
failures = []


def expect(condition, what):
    if not condition:
        failures.append(what)


def scene(scale):
    """A line of text and a ring, as a logo and a form row, drawn at scale."""
    image = Image.new("RGB", (300 * scale, 64 * scale), (239, 239, 239))
    draw = ImageDraw.Draw(image)
    draw.text((70 * scale, 20 * scale), "Package version 1.5.1",
              font=ImageFont.truetype(FONT, 13 * scale), fill=(20, 20, 20))
    draw.ellipse((8 * scale, 6 * scale, 58 * scale, 56 * scale), outline=(60, 80, 200),
                 width=3 * scale)
    return image


one, two = scene(1), scene(2)
sharp, control = detail_ratio(two, one)
expect(sharp >= FACTOR * control,
       f"drawn at 2x: detail {sharp:.4f}, not {FACTOR} times the enlarged 1x's {control:.4f}")
for name, method in (("pixel by pixel", Image.NEAREST), ("bilinear", Image.BILINEAR),
                     ("bicubic", Image.BICUBIC)):
    enlarged = one.resize(two.size, method)
    value, against = detail_ratio(enlarged, one)
    expect(value < FACTOR * against,
           f"1x enlarged {name} passes for a 2x drawing: {value:.4f} against {against:.4f}")
    expect(detail(enlarged) < detail(two) / 2,
           f"1x enlarged {name} has detail {detail(enlarged):.4f}, the 2x drawing {sharp:.4f}")
print(f"detail: 2x {sharp:.4f}, 1x enlarged at most {control:.4f}")


def screen(scale, dialog, frame):
    """A plain screen with a dialog of colour dialog under a title bar of colour frame."""
    image = Image.new("RGB", (1000 * scale, 800 * scale), BACKGROUND)
    draw = ImageDraw.Draw(image)
    left, top = 100 * scale, 50 * scale
    draw.rectangle((left, top, left + 600 * scale - 1, top + 33 * scale - 1), fill=frame)
    body = top + 33 * scale
    draw.rectangle((left, body, left + 600 * scale - 1, body + 580 * scale - 1), fill=dialog)
    draw.rectangle((left + 30 * scale, body + 30 * scale, left + 570 * scale, body + 400 * scale),
                   fill=(30, 30, 40))
    # Buttons at the lower right, ending 22 px above the bottom as the dialog's do.
    draw.rectangle((left + 400 * scale, body + 520 * scale, left + 580 * scale,
                    body + 558 * scale), fill=(40, 90, 200))
    return image, (left, top, left + 600 * scale, body + 580 * scale)


for whole in (1, 2):
    for theme, dialog, frame in (("light", (239, 239, 239), (250, 250, 250)),
                                 ("dark", (50, 50, 50), (40, 40, 40))):
        image, drawn = screen(whole, dialog, frame)
        box = window_box(image)
        expect(box == drawn, f"{theme} at {whole}: window {box}, drawn {drawn}")
        content = content_box(image, box, whole) if box else None
        expect(content is not None and (content[0], content[2], content[3]) ==
               (drawn[0], drawn[2], drawn[3]),
               f"{theme} at {whole}: content {content}, drawn {drawn}")
        expect(content is not None and content[1] == drawn[1] + 33 * whole,
               f"{theme} at {whole}: content top {content and content[1]}, the title bar ends "
               f"at {drawn[1] + 33 * whole}")
        if content:
            mean, spread = brightness(image, background_strip(content, whole))
            expect(spread < 0.01, f"{theme} at {whole}: the strip is not flat ({spread:.3f})")
            expect(mean > 0.7 if theme == "light" else mean < 0.3,
                   f"{theme} at {whole}: background {mean:.2f}")

expect(window_box(Image.new("RGB", (50, 50), BACKGROUND)) is None, "a window on a plain screen")

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
