#!/usr/bin/env python3
# Remakes the Brotli test streams beside this script: the originals are made here (seeded, so the
# same each time) or copied from Debian's license texts, and compressed with Debian's `brotli` tool
# (apt package "brotli") at several qualities and window sizes.
import os
import random
import subprocess

here = os.path.dirname(os.path.abspath(__file__))
rng = random.Random(20240531)


def write(name, data):
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)


def compress(name, quality, window, suffix):
    with open(os.path.join(here, name), "rb") as f:
        data = f.read()
    out = subprocess.run(["brotli", "-c", "-q", str(quality), "-w", str(window)], input=data, check=True,
                         stdout=subprocess.PIPE).stdout
    base = name.rsplit(".", 1)[0]
    write(f"{base}.{suffix}.br", out)


with open("/usr/share/common-licenses/Apache-2.0", "rb") as f:
    english = f.read()
write("english.txt", english)

# Mixed: records, non-ASCII text, runs, random bytes and repeats at short and long distances.
parts = []
words = ["alpha", "Beta", "GAMMA", "delta", "Straße", "größer", "Καλημέρα", "こんにちは", "données", "ÉCOLE"]
for i in range(120):
    parts.append(f"{i},{rng.randrange(100000)},{rng.choice(words)} {rng.choice(words)}\n".encode())
parts.append(b"\x00" * 300)
parts.append(bytes(rng.randrange(256) for _ in range(700)))
parts.append(b"abc" * 200)
parts.append(bytes(rng.randrange(4) for _ in range(1500)))
mixed = b"".join(parts)
mixed += mixed[1000:2500] + b"The end of the mixed data, with <html> and \"quotes\".\n"
write("mixed.bin", mixed)

# Large: license texts, structured binary and noise; long enough for small windows to wrap many times.
large = bytearray()
for name in ["GPL-3", "LGPL-2.1", "MPL-2.0"]:
    with open("/usr/share/common-licenses/" + name, "rb") as f:
        large += f.read()
for i in range(3000):
    large += (i % 251).to_bytes(2, "little") + bytes([i % 7] * (i % 5))
large += bytes(rng.randrange(256) for _ in range(1000))
large = bytes(large[:100000])
write("large.bin", large)

write("random.bin", bytes(rng.randrange(256) for _ in range(3000)))
write("empty.bin", b"")

for quality, window in [(0, 16), (1, 10), (5, 16), (9, 18), (11, 22), (11, 24)]:
    compress("english.txt", quality, window, f"q{quality}w{window}")
for quality, window in [(2, 12), (6, 10), (11, 10), (11, 20)]:
    compress("mixed.bin", quality, window, f"q{quality}w{window}")
for quality, window in [(4, 16), (11, 10)]:
    compress("large.bin", quality, window, f"q{quality}w{window}")
compress("random.bin", 11, 16, "q11w16")
compress("empty.bin", 11, 22, "q11w22")
