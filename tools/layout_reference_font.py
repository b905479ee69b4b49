# The test font of the layout comparisons: every glyph has the metrics of the layout tests' fixed
# text measurer (browser/layout/FixedTextMeasurer.h): an advance of 0.5 em, ascent 0.8 em,
# descent 0.2 em and a normal line height of 1.2 em (a line gap of 0.2 em). Visible characters are
# solid boxes from the baseline to the ascent, as the fixed measurer draws them. Needs Debian's
# python3-fonttools.
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

FAMILY = 'VeskarindLayoutFixed'
UNITS = 1000
ADVANCE = 500
ASCENT = 800
DESCENT = 200
LINE_GAP = 200

# Printable ASCII, Latin-1 and Latin Extended-A, general punctuation (without the default-ignorable
# format characters, which the fixed measurer gives no advance), and the list markers' symbols.
_IGNORABLE = set(range(0x200B, 0x2010)) | set(range(0x202A, 0x202F)) | set(range(0x2060, 0x2070)) | {0xAD}


def _code_points():
    points = list(range(0x20, 0x7F)) + list(range(0xA0, 0x180)) + list(range(0x2000, 0x2070))
    points += [0x25AA, 0x25AB, 0x25B8, 0x25BE, 0x25C6, 0x25CB, 0x25CF, 0x25E6, 0x3000]
    return [p for p in points if p not in _IGNORABLE]


def _box_glyph():
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0))
    pen.lineTo((0, ASCENT))
    pen.lineTo((ADVANCE, ASCENT))
    pen.lineTo((ADVANCE, 0))
    pen.closePath()
    return pen.glyph()


def _empty_glyph():
    return TTGlyphPen(None).glyph()


def build(path):
    """Writes the test font (TrueType) to path."""
    blank = {0x20, 0xA0, 0x3000} | set(range(0x2000, 0x200B))
    points = _code_points()
    names = ['.notdef'] + ['u%04X' % p for p in points]
    fb = FontBuilder(UNITS, isTTF=True)
    fb.setupGlyphOrder(names)
    fb.setupCharacterMap({p: 'u%04X' % p for p in points})
    glyphs = {'.notdef': _box_glyph()}
    for p in points:
        glyphs['u%04X' % p] = _empty_glyph() if p in blank else _box_glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({name: (ADVANCE, 0) for name in names})
    fb.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT, lineGap=LINE_GAP)
    fb.setupNameTable({'familyName': FAMILY, 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=LINE_GAP, usWinAscent=ASCENT,
                usWinDescent=DESCENT, sxHeight=500, sCapHeight=800, fsSelection=0x40 | 0x80,
                achVendID='VESK', version=4)
    fb.setupPost(underlinePosition=-100, underlineThickness=50)
    fb.save(path)
