"""A seeded writer of spectral band replication payloads for the AAC test fixtures: Debian has no
HE-AAC encoder, so tools/make-audio-fixtures takes ffmpeg's LC streams in ADTS framing and gives
every raw data block a fill element with an SBR payload written here. The payloads are valid and
random: every frame class with its borders and pointers, both amplitude resolutions (FIXFIX with one
envelope falls back to 1.5 dB steps), envelopes and noise floors coded in frequency and in time,
inverse filtering modes, sinusoids, coupled and independent stereo, header changes, extended data
of a kind no decoder reads, and optionally the payload CRC. Values stay in ranges that keep the
rebuilt band at a plausible level.

The frequency band counts the payload needs follow the derivation the decoder uses (master, high
and low resolution, noise bands); only headers whose tables derive are written.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import codec_tables  # noqa: E402

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'vyr', 'audio', 'aac', 'SbrTables.data')
CODE_NAMES = ['sbr_t_huffman_env_1_5dB', 'sbr_f_huffman_env_1_5dB', 'sbr_t_huffman_env_bal_1_5dB',
              'sbr_f_huffman_env_bal_1_5dB', 'sbr_t_huffman_env_3_0dB', 'sbr_f_huffman_env_3_0dB',
              'sbr_t_huffman_env_bal_3_0dB', 'sbr_f_huffman_env_bal_3_0dB', 'sbr_t_huffman_noise_3_0dB',
              'sbr_t_huffman_noise_bal_3_0dB']
LAVS = [60, 60, 24, 24, 31, 31, 12, 12, 31, 12]

OFFSETS = {
    16000: list(range(-8, 8)),
    22050: [-5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13],
    24000: [-5, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16],
    32000: [-6, -4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16],
    44100: [-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20],
    48000: [-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20],
    64000: [-4, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20],
    88200: [-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24],
    96000: [-2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, 24],
}


def nint(x):
    return int(math.floor(x + 0.5))


def band_widths(a, b, count):
    previous, widths = a, []
    for i in range(count):
        nxt = nint(a * (b / a) ** ((i + 1) / count))
        widths.append(nxt - previous)
        previous = nxt
    return sorted(widths)


class Header:
    def __init__(self, **fields):
        self.amp_res, self.start_freq, self.stop_freq, self.xover_band = 1, 5, 9, 0
        self.freq_scale, self.alter_scale, self.noise_bands = 2, 1, 2
        self.limiter_bands, self.limiter_gains, self.interpol_freq, self.smoothing_mode = 2, 2, 1, 1
        for key, value in fields.items():
            setattr(self, key, value)

    def copy(self, **changes):
        h = Header(**vars(self))
        for key, value in changes.items():
            setattr(h, key, value)
        return h


def band_counts(h, rate):
    """(N_high, N_low, N_Q) of a header at an output rate; raises ValueError when no tables derive."""
    start_min = 3000 if rate < 32000 else 4000 if rate < 64000 else 5000
    k0 = nint(start_min * 128 / rate) + OFFSETS[rate][h.start_freq]
    if h.stop_freq == 14:
        k2 = 2 * k0
    elif h.stop_freq == 15:
        k2 = 3 * k0
    else:
        s = 6000 if rate < 32000 else 8000 if rate < 64000 else 10000
        stop_min = nint(s * 128 / rate)
        k2 = stop_min + sum(band_widths(stop_min, 64, 13)[:h.stop_freq])
    k2 = min(k2, 64)
    limit = 35 if rate == 44100 else 32 if rate >= 48000 else 48
    if k0 < 1 or k0 >= k2 or k2 - k0 > limit:
        raise ValueError('no master table')
    if h.freq_scale == 0:
        dk = 1 if h.alter_scale == 0 else 2
        bands = 2 * ((k2 - k0) // 2) if h.alter_scale == 0 else 2 * ((k2 - k0 + 2) // 4)
        if not 1 <= bands <= 48:
            raise ValueError('no linear bands')
        widths = [dk] * bands
        diff = k2 - k0 - bands * dk
        i = 0
        while diff < 0:
            widths[i] -= 1
            i += 1
            diff += 1
        i = bands - 1
        while diff > 0:
            widths[i] += 1
            i -= 1
            diff -= 1
    else:
        per_octave = {1: 12, 2: 10, 3: 8}[h.freq_scale]
        two = k2 > 2.2449 * k0
        k1 = 2 * k0 if two else k2
        n0 = 2 * nint(math.log2(k1 / k0) * per_octave / 2)
        if not 1 <= n0 <= 48:
            raise ValueError('no bands')
        widths = band_widths(k0, k1, n0)
        if widths[0] <= 0:
            raise ValueError('narrow bands')
        if two:
            warp = 1.3 if h.alter_scale else 1.0
            n1 = 2 * nint(math.log2(k2 / k1) * per_octave / (2 * warp))
            if n1 < 1 or n0 + n1 > 48:
                raise ValueError('no second region')
            w1 = band_widths(k1, k2, n1)
            if w1[0] < widths[-1]:
                change = min(widths[-1] - w1[0], (w1[-1] - w1[0]) // 2)
                w1[0] += change
                w1[-1] -= change
                w1.sort()
            if w1[0] <= 0:
                raise ValueError('narrow second region')
            widths += w1
    master = [k0]
    for w in widths:
        master.append(master[-1] + w)
    if h.xover_band >= len(widths):
        raise ValueError('crossover past the table')
    high = master[h.xover_band:]
    n_high = len(high) - 1
    n_low = (n_high + 1) // 2
    kx = high[0]
    if kx > 32:
        raise ValueError('kx above 32')
    n_q = 1 if h.noise_bands == 0 else max(1, nint(h.noise_bands * math.log2(k2 / kx)))
    if n_q > 5:
        raise ValueError('too many noise bands')
    return n_high, n_low, n_q


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)


class PayloadWriter:
    """Writes one element's SBR payloads frame after frame, keeping what the decoder keeps (the
    last envelope at high resolution, the last noise floor) so that time differences stay in range."""

    def __init__(self, seed, rate, header, pair, coupled, crc=False, header_every=8, changes=None):
        self.rng = random.Random(seed)
        self.rate = rate
        self.header = header
        self.pair = pair
        self.coupled = coupled
        self.crc = crc
        self.header_every = header_every
        # Frame number -> header from then on.
        self.changes = changes or {}
        tables = codec_tables.read(DATA)
        self.codes = []
        for name in CODE_NAMES:
            rows = tables[name].rows()
            self.codes.append([(int(r[2], 16), int(r[1])) for r in rows])
        self.frame = 0
        self.sent = None
        self.previous_envelope = [None, None]
        self.previous_noise = [None, None]
        self.previous_amp = [None, None]
        self.trailing = [0, 0]

    def code(self, bits, index, difference):
        word, length = self.codes[index][difference + LAVS[index]]
        bits.put(word, length)

    # ---- the grid
    def grid(self, bits, amp_res, channel):
        rng = self.rng
        # As encoders do: a frame whose previous one ran past slot 16 starts where it ended.
        carried = self.trailing[channel]
        if carried:
            frame_class = rng.choice([2, 3])
        else:
            frame_class = [0, 1, 2, 3][(self.frame + rng.randrange(2)) % 4]
        bits.put(frame_class, 2)
        if frame_class == 0:
            tmp = rng.randrange(3)
            count = 1 << tmp
            bits.put(tmp, 2)
            res = rng.randrange(2)
            bits.put(res, 1)
            borders = [i * 16 // count for i in range(count)] + [16]
            freq_res = [res] * count
            pointer = 0
        else:
            while True:
                lead = carried
                trail = 16 + (rng.randrange(4) if frame_class in (1, 3) else 0)
                forward = rng.randrange(3) if frame_class in (2, 3) else 0
                backward = rng.randrange(3) if frame_class in (1, 3) else 0
                if frame_class == 3 and forward + backward > 4:
                    continue
                rel_forward = [rng.randrange(4) for _ in range(forward)]
                rel_backward = [rng.randrange(4) for _ in range(backward)]
                front = [lead]
                for r in rel_forward:
                    front.append(front[-1] + 2 * r + 2)
                back = [trail]
                for r in rel_backward:
                    back.insert(0, back[0] - 2 * r - 2)
                borders = front + back
                if all(borders[i] < borders[i + 1] for i in range(len(borders) - 1)):
                    break
            count = len(borders) - 1
            relative = forward + backward
            pointer_bits = max(1, math.ceil(math.log2(relative + 2)))
            pointer = rng.randrange(count + 1)
            if frame_class == 1:
                bits.put(trail - 16, 2)
                bits.put(backward, 2)
                for r in rel_backward:
                    bits.put(r, 2)
            elif frame_class == 2:
                bits.put(lead, 2)
                bits.put(forward, 2)
                for r in rel_forward:
                    bits.put(r, 2)
            else:
                bits.put(lead, 2)
                bits.put(trail - 16, 2)
                bits.put(forward, 2)
                bits.put(backward, 2)
                for r in rel_forward:
                    bits.put(r, 2)
                for r in rel_backward:
                    bits.put(r, 2)
            bits.put(pointer, pointer_bits)
            freq_res = [rng.randrange(2) for _ in range(count)]
            for r in (reversed(freq_res) if frame_class == 1 else freq_res):
                bits.put(r, 1)
        self.trailing[channel] = borders[-1] - 16
        grid = {'count': count, 'floors': 1 if count == 1 else 2, 'freq_res': freq_res,
                'amp_res': 0 if frame_class == 0 and count == 1 else amp_res}
        return grid

    # ---- envelopes and noise floors
    def envelope(self, channel, grid, counts, balance):
        rng = self.rng
        n_high, n_low, _ = counts
        fine = grid['amp_res'] == 0
        step = 2 if fine else 1
        delta = 2 if balance else 1
        time_code = (2 if balance else 0) if fine else (6 if balance else 4)
        freq_code = (3 if balance else 1) if fine else (7 if balance else 5)
        start_bits = (7 if fine else 6) - (1 if balance else 0)
        lav = LAVS[time_code]
        # Target levels in 3 dB units: energies near 2^13..2^17 (64 * 2^E), balance near the middle.
        centre, spread = (6, 3) if balance else (22, 4)
        previous = self.previous_envelope[channel]
        if self.previous_amp[channel] != grid['amp_res']:
            # Differences in time across a change of step would leap in level.
            previous = None
        self.previous_amp[channel] = grid['amp_res']
        odd = n_high % 2
        out = []
        for env in range(grid['count']):
            high = grid['freq_res'][env] == 1
            n = n_high if high else n_low
            first = [k if high or k == 0 else 2 * k - odd for k in range(n)]
            use_time = previous is not None and rng.random() < 0.5
            values = []
            for k in range(n):
                if use_time and rng.random() < 0.8:
                    base = previous[first[k]] // delta
                else:
                    base = step * centre
                values.append(max(0, min(step * (centre + spread), base + rng.randint(-step, step))))
            # Coded values are the levels divided by delta; differences within the code's range.
            if use_time:
                diffs = [v - previous[first[k]] // delta for k, v in enumerate(values)]
                if any(abs(d) > lav for d in diffs):
                    use_time = False
            out.append(1 if use_time else 0)
            decoded = values
            envelope_bits = Bits()
            if use_time:
                for d in diffs:
                    self.code(envelope_bits, time_code, d)
            else:
                envelope_bits.put(values[0], start_bits)
                for k in range(1, n):
                    self.code(envelope_bits, freq_code, values[k] - values[k - 1])
            grid.setdefault('env_bits', []).append(envelope_bits)
            # What the decoder keeps: this envelope at high resolution (times delta).
            kept = [0] * n_high
            for k in range(n):
                end = n_high if k + 1 == n else first[k + 1] if not high else k + 1
                for b in range(first[k], end):
                    kept[b] = decoded[k] * delta
            previous = kept
        self.previous_envelope[channel] = previous
        grid['env_time'] = out

    def noise(self, channel, grid, counts, balance):
        rng = self.rng
        n_q = counts[2]
        delta = 2 if balance else 1
        time_code = 9 if balance else 8
        freq_code = 7 if balance else 5
        lav = LAVS[time_code]
        centre, spread = (6, 2) if balance else (8, 4)
        previous = self.previous_noise[channel]
        flags = []
        grid['noise_bits'] = []
        for j in range(grid['floors']):
            reference = previous
            use_time = reference is not None and rng.random() < 0.5
            values = [max(0, min(centre + spread, (reference[k] // delta if use_time else centre) + rng.randint(-1, 1)))
                      for k in range(n_q)]
            if use_time and any(abs(v - reference[k] // delta) > lav for k, v in enumerate(values)):
                use_time = False
            b = Bits()
            if use_time:
                for k in range(n_q):
                    self.code(b, time_code, values[k] - reference[k] // delta)
            else:
                b.put(values[0], 5)
                for k in range(1, n_q):
                    self.code(b, freq_code, values[k] - values[k - 1])
            flags.append(1 if use_time else 0)
            grid['noise_bits'].append(b)
            previous = [v * delta for v in values]
        self.previous_noise[channel] = previous
        grid['noise_time'] = flags

    def channel_levels(self, channel, grid, counts, balance):
        self.envelope(channel, grid, counts, balance)
        self.noise(channel, grid, counts, balance)

    def write_directions(self, bits, grid):
        for f in grid['env_time']:
            bits.put(f, 1)
        for f in grid['noise_time']:
            bits.put(f, 1)

    def write_invf(self, bits, counts):
        modes = [self.rng.randrange(4) for _ in range(counts[2])]
        for m in modes:
            bits.put(m, 2)

    def write_levels(self, bits, grid, envelopes=True, noise=True):
        if envelopes:
            for b in grid['env_bits']:
                bits.bits += b.bits
        if noise:
            for b in grid['noise_bits']:
                bits.bits += b.bits

    def write_sinusoids(self, bits, counts):
        if self.rng.random() < 0.4:
            bits.put(1, 1)
            for _ in range(counts[0]):
                bits.put(1 if self.rng.random() < 0.15 else 0, 1)
        else:
            bits.put(0, 1)

    # ---- one payload
    def payload(self):
        """The fill element's extension payload: (extension type, payload bits)."""
        rng = self.rng
        if self.frame in self.changes:
            self.header = self.changes[self.frame]
        h = self.header
        counts = band_counts(h, self.rate)
        send = self.sent is None or self.frame % self.header_every == 0 or vars(self.sent) != vars(h)
        if self.sent is not None and send and (self.sent.start_freq, self.sent.stop_freq, self.sent.xover_band,
                                               self.sent.freq_scale, self.sent.alter_scale, self.sent.noise_bands) != \
                (h.start_freq, h.stop_freq, h.xover_band, h.freq_scale, h.alter_scale, h.noise_bands):
            # A reset: the next differences in time refer to levels the decoders may treat apart.
            self.previous_envelope = [None, None]
            self.previous_noise = [None, None]
        body = Bits()
        body.put(1 if send else 0, 1)
        if send:
            body.put(h.amp_res, 1)
            body.put(h.start_freq, 4)
            body.put(h.stop_freq, 4)
            body.put(h.xover_band, 3)
            body.put(0, 2)
            body.put(1, 1)
            body.put(1, 1)
            body.put(h.freq_scale, 2)
            body.put(h.alter_scale, 1)
            body.put(h.noise_bands, 2)
            body.put(h.limiter_bands, 2)
            body.put(h.limiter_gains, 2)
            body.put(h.interpol_freq, 1)
            body.put(h.smoothing_mode, 1)
            self.sent = h.copy()
        if not self.pair:
            body.put(0, 1)
            g = self.grid(body, h.amp_res, 0)
            self.channel_levels(0, g, counts, False)
            self.write_directions(body, g)
            self.write_invf(body, counts)
            self.write_levels(body, g)
            self.write_sinusoids(body, counts)
        else:
            body.put(0, 1)
            body.put(1 if self.coupled else 0, 1)
            if self.coupled:
                g0 = self.grid(body, h.amp_res, 0)
                self.trailing[1] = self.trailing[0]
                g1 = {key: g0[key] for key in ('count', 'floors', 'freq_res', 'amp_res')}
                self.channel_levels(0, g0, counts, False)
                self.channel_levels(1, g1, counts, True)
                self.write_directions(body, g0)
                self.write_directions(body, g1)
                self.write_invf(body, counts)
                self.write_levels(body, g0)
                self.write_levels(body, g1)
            else:
                g0 = self.grid(body, h.amp_res, 0)
                g1 = self.grid(body, h.amp_res, 1)
                self.channel_levels(0, g0, counts, False)
                self.channel_levels(1, g1, counts, False)
                self.write_directions(body, g0)
                self.write_directions(body, g1)
                self.write_invf(body, counts)
                self.write_invf(body, counts)
                self.write_levels(body, g0, noise=False)
                self.write_levels(body, g1, noise=False)
                self.write_levels(body, g0, envelopes=False)
                self.write_levels(body, g1, envelopes=False)
            self.write_sinusoids(body, counts)
            self.write_sinusoids(body, counts)
        # Extended data of an identifier no decoder reads (parametric stereo is 2).
        if rng.random() < 0.2:
            size = rng.randrange(1, 20)
            body.put(1, 1)
            body.put(min(size, 15), 4)
            if size >= 15:
                body.put(size - 15, 8)
            body.put(3, 2)
            body.put(rng.getrandbits(6), 6)
            for _ in range(size - 1):
                body.put(rng.getrandbits(8), 8)
        else:
            body.put(0, 1)
        self.frame += 1
        if self.crc:
            # Padding first: the CRC covers the payload to the fill element's end.
            while (len(body.bits) + 10 + 4) % 8:
                body.bits.append(0)
            out = Bits()
            out.put(crc10(body.bits), 10)
            out.bits += body.bits
            return 14, out.bits
        while (len(body.bits) + 4) % 8:
            body.bits.append(0)
        return 13, body.bits


def crc10(bits):
    register = 0
    for bit in bits:
        feedback = bit ^ ((register >> 9) & 1)
        register = (register << 1) & 1023
        if feedback:
            register ^= 0x233
    return register


def fill_element(extension_type, payload_bits):
    """ID_FIL with its count, the extension type and the payload (already padded to whole bytes)."""
    count = (4 + len(payload_bits)) // 8
    b = Bits()
    b.put(6, 3)
    if count < 15:
        b.put(count, 4)
    else:
        b.put(15, 4)
        b.put(count - 14, 8)
    b.put(extension_type, 4)
    b.bits += payload_bits
    return b.bits


def insert_into_adts(data, writer):
    """Every ADTS frame of data gets the writer's next payload in a fill element before its END."""
    out = bytearray()
    at = 0
    while at + 7 <= len(data):
        if data[at] != 0xFF or (data[at + 1] & 0xF6) != 0xF0:
            raise ValueError('not an ADTS frame at %d' % at)
        protection_absent = data[at + 1] & 1
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        blocks = (data[at + 6] & 3) + 1
        if not protection_absent or blocks != 1:
            raise ValueError('ADTS frames with a CRC or several blocks are not rewritten')
        header = bytearray(data[at:at + 7])
        block = data[at + 7:at + length]
        bits = []
        for byte in block:
            bits += [(byte >> (7 - i)) & 1 for i in range(8)]
        # END is the last element and alignment pads with zeros: its three ones end at the last one bit.
        last = max(i for i, b in enumerate(bits) if b)
        if bits[last - 2:last + 1] != [1, 1, 1]:
            raise ValueError('no END element found')
        kind, payload = writer.payload()
        rebuilt = bits[:last - 2] + fill_element(kind, payload) + [1, 1, 1]
        while len(rebuilt) % 8:
            rebuilt.append(0)
        new_block = bytes(int(''.join(map(str, rebuilt[i:i + 8])), 2) for i in range(0, len(rebuilt), 8))
        new_length = 7 + len(new_block)
        header[3] = (header[3] & 0xFC) | (new_length >> 11)
        header[4] = (new_length >> 3) & 0xFF
        header[5] = ((new_length & 7) << 5) | (header[5] & 0x1F)
        out += header + new_block
        at += length
    return bytes(out)
