"""What the desktop checks read from a screenshot of the installer's dialog.

Shared by tests/release/desktop-check and its self-test. The screenshots show the dialog on a
plain background of BACKGROUND; each measure works on the pixels alone (python3-pil).
"""

from PIL import Image, ImageChops, ImageStat

BACKGROUND = (0x33, 0x66, 0x99)
# A pixel differs from the background when one channel is off by more than this: anti-aliased
# edges and the faint outer part of a frame's shadow are left out.
BACKGROUND_TOLERANCE = 24
# The dialog's own background is one flat colour: within this per channel.
FLAT_TOLERANCE = 3


def window_box(image):
    """(left, top, right, bottom) of what is not background, right and bottom exclusive; None
    when there is nothing else."""
    plain = Image.new("RGB", image.size, BACKGROUND)
    difference = ImageChops.difference(image.convert("RGB"), plain)
    # Any channel off by more than the tolerance.
    channels = [band.point(lambda value: 255 if value > BACKGROUND_TOLERANCE else 0)
                for band in difference.split()]
    mask = ImageChops.lighter(ImageChops.lighter(channels[0], channels[1]), channels[2])
    return mask.getbbox()


def same(a, b, tolerance=FLAT_TOLERANCE):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def content_box(image, box, scale):
    """(left, top, right, bottom) of the dialog's content inside the window box: the flat
    colour of its lower margin, followed up the middle column and sideways, then up the left
    margin; None when the window shows no flat lower margin. The top is where that colour ends,
    which may be the window's top when a frame has the dialog's colour."""
    pixels = image.convert("RGB").load()
    left, top, right, bottom = box
    middle = (left + right) // 2
    run = max(3, round(6 * scale))  # the margin is taller than this; a frame's border is not
    y = bottom - 1
    found = None
    while y - run >= top:
        colour = pixels[middle, y]
        if all(same(colour, pixels[middle, y - i]) for i in range(1, run)):
            found = y
            break
        y -= 1
    if found is None:
        return None
    colour = pixels[middle, found]
    row = found - run // 2
    x0 = middle
    while x0 - 1 >= left and same(pixels[x0 - 1, row], colour):
        x0 -= 1
    x1 = middle
    while x1 + 1 < right and same(pixels[x1 + 1, row], colour):
        x1 += 1
    # Up the left margin, which holds nothing of the dialog's own.
    column = x0 + max(1, round(3 * scale))
    y0 = found
    while y0 - 1 >= top and same(pixels[column, y0 - 1], colour):
        y0 -= 1
    return (x0, y0, x1 + 1, found + 1)


def background_strip(content, scale):
    """The strip near the lower margin, below the buttons, as a box."""
    left, _, right, bottom = content
    inset = round(6 * scale)
    return (left + inset, bottom - round(12 * scale), right - inset, bottom - round(3 * scale))


def brightness(image, box):
    """Mean and standard deviation of the luma (0..1) inside box."""
    stat = ImageStat.Stat(image.convert("L").crop(box))
    return stat.mean[0] / 255, stat.stddev[0] / 255


def median_colour(image, box):
    stat = ImageStat.Stat(image.convert("RGB").crop(box))
    return tuple(int(v) for v in stat.median)


def round_trip_residual(crop, enlarge):
    """mean|C - D| (0..1) for D = C halved (box filter) and enlarged again by enlarge."""
    width, height = crop.size[0] // 2 * 2, crop.size[1] // 2 * 2
    crop = crop.convert("L").crop((0, 0, width, height))
    halved = crop.resize((width // 2, height // 2), Image.BOX)
    again = halved.resize((width, height), enlarge)
    return ImageStat.Stat(ImageChops.difference(crop, again)).mean[0] / 255


def detail(crop):
    """What a drawing at half the resolution cannot hold, 0..1.

    A 1x drawing enlarged pixel by pixel comes back unchanged through a box-filter round trip;
    one enlarged smoothly (bilinear, as compositors enlarge 1x windows) has nothing above the
    half resolution's frequencies, so a Lanczos round trip keeps it. The smaller residual of
    the two is what neither enlargement of a 1x drawing explains."""
    return min(round_trip_residual(crop, Image.NEAREST),
               round_trip_residual(crop, Image.LANCZOS))


def enlarged_controls(crop):
    """The 1x crop enlarged twice by the two ways a 1x drawing reaches a 2x screen."""
    size = (crop.size[0] * 2, crop.size[1] * 2)
    return {"pixel": crop.resize(size, Image.NEAREST), "bilinear": crop.resize(size, Image.BILINEAR)}


def detail_ratio(crop_2x, crop_1x):
    """(detail of the 2x crop, the highest detail of the 1x crop's enlargements)."""
    controls = enlarged_controls(crop_1x)
    return detail(crop_2x), max(detail(control) for control in controls.values())
