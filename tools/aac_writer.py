"""Seeded writer of valid AAC LC streams in ADTS framing for the decoder's fixtures: what ffmpeg's
encoder never writes (pulse data, coupling channel elements at their three coupling points) over
random quantised spectra. Test tool of make-audio-fixtures, not part of the product.

The codebooks come from the project's data file vyr/audio/aac/AacTables.data, so the writer and
the decoder read the same tables. Frames use long windows only (pulses exist only there); each
band takes a random codebook whose largest value covers its random values.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codec_tables  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'vyr', 'audio', 'aac', 'AacTables.data')


class MsbWriter:
    def __init__(self):
        self.data = bytearray()
        self.bits = 0

    def put(self, value, count):
        for i in range(count - 1, -1, -1):
            if self.bits % 8 == 0:
                self.data.append(0)
            if (value >> i) & 1:
                self.data[-1] |= 0x80 >> (self.bits % 8)
            self.bits += 1

    def align(self):
        while self.bits % 8:
            self.put(0, 1)


class Tables:
    def __init__(self):
        t = codec_tables.read(DATA)
        self.sf = [(int(r[2], 16), int(r[1])) for r in t['aac_scalefactor_huffman'].rows()]
        self.books = {}
        for cb, row in enumerate(t['aac_spectrum_codebook_parameters'].rows(), 1):
            _, unsigned, dim, lav = (int(v) for v in row)
            codes = [(int(r[2], 16), int(r[1])) for r in t['aac_spectrum_huffman_%d' % cb].rows()]
            self.books[cb] = (bool(unsigned), dim, lav, codes)
        self.offsets = t['aac_swb_offset_long_44p1_48'].ints()


class StreamWriter:
    """One channel stream's random content, written into an MsbWriter."""

    def __init__(self, tables, rng):
        self.t = tables
        self.rng = rng

    def scalefactor(self, w, diff):
        code, length = self.t.sf[diff + 60]
        w.put(code, length)

    def values(self, w, cb, values):
        unsigned, dim, lav, codes = self.t.books[cb]
        m = lav + 1 if unsigned else 2 * lav + 1
        for i in range(0, len(values), dim):
            group = values[i:i + dim]
            index = 0
            for v in group:
                digit = min(abs(v), 16) if cb == 11 else (abs(v) if unsigned else v + lav)
                index = index * m + digit
            code, length = codes[index]
            w.put(code, length)
            if unsigned:
                for v in group:
                    if v != 0:
                        w.put(1 if v < 0 else 0, 1)
            if cb == 11:
                for v in group:
                    if abs(v) >= 16:
                        n = abs(v).bit_length() - 5
                        w.put((1 << (n + 1)) - 2, n + 1)
                        w.put(abs(v) - (1 << (n + 4)), n + 4)

    def random_band(self, width):
        """A codebook and values that it can code."""
        cb = self.rng.choice([1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0])
        if cb == 0:
            return 0, [0] * width
        unsigned, dim, lav, _ = self.t.books[cb]
        top = lav if cb != 11 else self.rng.choice([15, 40, 300])
        values = [self.rng.randint(-top, top) if self.rng.random() < 0.6 else 0 for _ in range(width)]
        return cb, values

    def write(self, w, max_sfb, pulses=False, global_gain=120):
        bands = [self.random_band(self.t.offsets[b + 1] - self.t.offsets[b]) for b in range(max_sfb)]
        w.put(global_gain, 8)
        # ics_info: reserved, ONLY_LONG, shape, max_sfb, no prediction.
        w.put(0, 1)
        w.put(0, 2)
        w.put(self.rng.randint(0, 1), 1)
        w.put(max_sfb, 6)
        w.put(0, 1)
        # Sections of one band each.
        for cb, _ in bands:
            w.put(cb, 4)
            w.put(1, 5)
        sf = global_gain
        for cb, _ in bands:
            if cb:
                diff = self.rng.randint(-3, 3)
                diff = max(-sf, min(diff, 150 - sf))
                sf += diff
                self.scalefactor(w, diff)
        if pulses:
            w.put(1, 1)
            count = self.rng.randint(1, 4)
            w.put(count - 1, 2)
            w.put(self.rng.randint(0, max(0, max_sfb - 8)), 6)
            for _ in range(count):
                w.put(self.rng.randint(0, 31), 5)
                w.put(self.rng.randint(1, 15), 4)
        else:
            w.put(0, 1)
        w.put(0, 1)  # TNS
        w.put(0, 1)  # gain control
        for cb, values in bands:
            if cb:
                self.values(w, cb, values)
        return bands


def adts(payload, channels):
    length = len(payload) + 7
    # MPEG-4, layer 0, no CRC; LC, 44100 Hz.
    return bytes([0xFF, 0xF1, (1 << 6) | (4 << 2) | (channels >> 2), ((channels & 3) << 6) | (length >> 11),
                  (length >> 3) & 0xFF, ((length & 7) << 5) | 0x1F, 0xFC]) + bytes(payload)


def write_pulses(path, seed, frames=5):
    """Stereo frames (a CPE without a common window) whose channel streams carry pulse data."""
    tables, rng = Tables(), random.Random(seed)
    out = bytearray()
    for _ in range(frames):
        w = MsbWriter()
        w.put(1, 3)
        w.put(0, 4)
        w.put(0, 1)
        StreamWriter(tables, rng).write(w, 30, pulses=True)
        StreamWriter(tables, rng).write(w, 30, pulses=True)
        w.put(7, 3)
        w.align()
        out += adts(w.data, 2)
    with open(path, 'wb') as f:
        f.write(out)


def write_pce(w, independent):
    """A program configuration of one front CPE (tag 0) and one coupling element (tag 0)."""
    w.put(5, 3)
    w.put(0, 4)  # element_instance_tag
    w.put(1, 2)  # object type LC
    w.put(4, 4)  # 44100 Hz
    for count, bits in ((1, 4), (0, 4), (0, 4), (0, 2), (0, 3), (1, 4)):
        w.put(count, bits)
    w.put(0, 3)  # no mixdowns
    w.put(1, 1)
    w.put(0, 4)
    w.put(independent, 1)
    w.put(0, 4)
    w.align()
    w.put(0, 8)


def write_coupling(path, seed, point, frames=5):
    """Stereo frames (channel configuration 0 with a program configuration that lists the
    coupling element) of a CPE and a coupling channel element on it: point 0 couples before the
    target's TNS, 1 after it, 2 (independently switched) onto its time signal."""
    tables, rng = Tables(), random.Random(seed)
    out = bytearray()
    for _ in range(frames):
        w = MsbWriter()
        write_pce(w, 1 if point == 2 else 0)
        # CPE without a common window.
        w.put(1, 3)
        w.put(0, 4)
        w.put(0, 1)
        sw = StreamWriter(tables, rng)
        sw.write(w, 24)
        sw.write(w, 24)
        # CCE, tag 0.
        w.put(2, 3)
        w.put(0, 4)
        independent = 1 if point == 2 else 0
        w.put(independent, 1)
        w.put(0, 3)  # one target
        w.put(1, 1)  # a CPE
        w.put(0, 4)
        w.put(1, 1)  # cc_l
        w.put(1, 1)  # cc_r: a second gain list
        w.put(point if point < 2 else 0, 1)  # cc_domain
        sign = rng.randint(0, 1)
        w.put(sign, 1)
        w.put(rng.randint(0, 3), 2)
        bands = sw.write(w, 20, global_gain=116)
        # Gain list 1.
        if independent:
            sw.scalefactor(w, rng.randint(-6, 6))
        else:
            common = rng.randint(0, 1)
            w.put(common, 1)
            if common:
                sw.scalefactor(w, rng.randint(-6, 6))
            else:
                for cb, _ in bands:
                    if cb:
                        sw.scalefactor(w, rng.randint(-3, 3))
        w.put(7, 3)
        w.align()
        out += adts(w.data, 0)
    with open(path, 'wb') as f:
        f.write(out)


# ---- spliced layouts: channel elements of ffmpeg's mono and stereo encodes in any element sequence

def adts_raw_blocks(data):
    """The raw data blocks of an ADTS file of one block a frame."""
    blocks = []
    at = 0
    while at + 7 <= len(data):
        if data[at] != 0xFF or (data[at + 1] & 0xF6) != 0xF0:
            raise RuntimeError('no ADTS sync at byte %d' % at)
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        header = 7 if data[at + 1] & 1 else 9
        blocks.append(data[at + header:at + length])
        at += length
    return blocks


def lone_element_bits(block, element_id):
    """The bits, as a '0'/'1' string, of the one channel element of a raw data block that holds that
    element and the END element alone: everything before the block's last three 1 bits (END's id,
    before the byte alignment)."""
    bits = ''.join(format(b, '08b') for b in block)
    last = bits.rindex('1')
    if bits[last - 2:last + 1] != '111' or int(bits[:3], 2) != element_id:
        raise RuntimeError('a raw data block of other elements than one of id %d' % element_id)
    return bits[:last - 2]


def write_program_config_fields(w, front, side, back, lfe_count, frequency_index):
    """A program_config_element after its id: lists of (is_cpe, tag), no mixdowns, no comment."""
    w.put(0, 4)  # element_instance_tag
    w.put(1, 2)  # object type LC
    w.put(frequency_index, 4)
    for count, bits in ((len(front), 4), (len(side), 4), (len(back), 4), (lfe_count, 2), (0, 3), (0, 4)):
        w.put(count, bits)
    w.put(0, 3)
    for entries in (front, side, back):
        for is_cpe, tag in entries:
            w.put(is_cpe, 1)
            w.put(tag, 4)
    for tag in range(lfe_count):
        w.put(tag, 4)
    w.align()
    w.put(0, 8)


def audio_specific_config(configuration, frequency_index=3, program=None):
    """AAC LC's AudioSpecificConfig of a channel configuration (0 with program = (front, side, back,
    lfe_count))."""
    w = MsbWriter()
    w.put(2, 5)
    w.put(frequency_index, 4)
    w.put(configuration, 4)
    w.put(0, 3)  # 1024 samples, no core coder, no extension
    if program is not None:
        write_program_config_fields(w, *program, frequency_index)
    w.align()
    return bytes(w.data)


def splice_blocks(element_blocks):
    """Raw data blocks of the elements given, frame by frame: element_blocks is a list of (id, tag,
    the blocks of a mono (SCE) or stereo (CPE) encode). An SCE's content is an LFE's too."""
    blocks = []
    for k in range(min(len(b) for _, _, b in element_blocks)):
        w = MsbWriter()
        for element_id, tag, source in element_blocks:
            bits = lone_element_bits(source[k], 1 if element_id == 1 else 0)
            w.put(element_id, 3)
            w.put(tag, 4)
            for bit in bits[7:]:
                w.put(int(bit), 1)
        w.put(7, 3)
        w.align()
        blocks.append(bytes(w.data))
    return blocks


def write_m4a(path, blocks, asc, channels, rate=48000):
    """An MP4 file of one AAC track whose samples are the raw data blocks given (1024 frames each),
    described by the AudioSpecificConfig given, whatever it says."""
    import struct

    def box(kind, *parts):
        body = b''.join(parts)
        return struct.pack('>I', 8 + len(body)) + kind + body

    def full(kind, flags, *parts):
        return box(kind, struct.pack('>I', flags), *parts)

    def descriptor(tag, body):
        return bytes([tag, 0x80, 0x80, 0x80, len(body)]) + body

    duration = 1024 * len(blocks)
    ftyp = box(b'ftyp', b'M4A ', struct.pack('>I', 512), b'isomiso2M4A mp41')
    # Object type 0x40 (MPEG-4 audio), stream type 5 (audio) shifted, with the reserved bit.
    es = descriptor(3, struct.pack('>HB', 1, 0) +
                    descriptor(4, bytes([0x40, 0x15, 0, 0, 0]) + struct.pack('>II', 0, 0) + descriptor(5, asc)) +
                    descriptor(6, b'\x02'))
    mp4a = box(b'mp4a', bytes(6), struct.pack('>H', 1), bytes(8),
               struct.pack('>HHHHI', min(channels, 2), 16, 0, 0, rate << 16), full(b'esds', 0, es))
    stbl = box(b'stbl', full(b'stsd', 0, struct.pack('>I', 1), mp4a),
               full(b'stts', 0, struct.pack('>III', 1, len(blocks), 1024)),
               full(b'stsc', 0, struct.pack('>IIII', 1, 1, len(blocks), 1)),
               full(b'stsz', 0, struct.pack('>II', 0, len(blocks)), b''.join(struct.pack('>I', len(b)) for b in blocks)),
               full(b'stco', 0, struct.pack('>II', 1, len(ftyp) + 8)))
    minf = box(b'minf', full(b'smhd', 0, bytes(4)), box(b'dinf', full(b'dref', 0, struct.pack('>I', 1), full(b'url ', 1))),
               stbl)
    mdia = box(b'mdia', full(b'mdhd', 0, struct.pack('>IIIIHH', 0, 0, rate, duration, 0x55C4, 0)),
               full(b'hdlr', 0, bytes(4), b'soun', bytes(12), b'SoundHandler\x00'), minf)
    matrix = struct.pack('>9I', 0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000)
    tkhd = full(b'tkhd', 3, struct.pack('>IIIII', 0, 0, 1, 0, duration), bytes(8), struct.pack('>HHHH', 0, 0, 0x100, 0),
                matrix, struct.pack('>II', 0, 0))
    mvhd = full(b'mvhd', 0, struct.pack('>IIII', 0, 0, rate, duration), struct.pack('>IH', 0x10000, 0x100), bytes(10),
                matrix, bytes(24), struct.pack('>I', 2))
    payload = b''.join(blocks)
    with open(path, 'wb') as f:
        f.write(ftyp + struct.pack('>I', 8 + len(payload)) + b'mdat' + payload +
                box(b'moov', mvhd, box(b'trak', tkhd, mdia)))
