#!/usr/bin/env python3
# Writes the large module of the "wasm" benchmark's compile times: about 20 MB of code in 20,000
# functions of the shapes compilers emit (integer and f64 arithmetic on locals, loads and stores,
# blocks, loops, branches, if/else and calls to earlier functions), the same bytes on every run
# (a fixed seed). It is valid but is only compiled, never run.
# Usage: tools/make-wasm-module.py OUT.wasm [FUNCTIONS]
import random
import struct
import sys


def uleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def sleb(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if (value == 0 and not byte & 0x40) or (value == -1 and byte & 0x40):
            out.append(byte)
            return bytes(out)
        out.append(byte | 0x80)


def section(number, payload):
    return bytes([number]) + uleb(len(payload)) + payload


def vector(items):
    return uleb(len(items)) + b''.join(items)


# Locals: 0 and 1 are the i32 parameters, 2-4 declared i32, 5-6 declared f64.
I32_LOCALS = [0, 1, 2, 3, 4]
F64_LOCALS = [5, 6]
I32_BINARY = [0x6A, 0x6B, 0x6C, 0x71, 0x72, 0x73, 0x74, 0x76, 0x77]  # add sub mul and or xor shl shr_u rotl
F64_BINARY = [0xA0, 0xA1, 0xA2]  # add sub mul


def get(index):
    return b'\x20' + uleb(index)


def set_(index):
    return b'\x21' + uleb(index)


def statement(rng, function, depth):
    kind = rng.randrange(9 if depth < 2 else 6)
    x, y = rng.choice(I32_LOCALS), rng.choice(I32_LOCALS)
    if kind == 0:
        return get(x) + b'\x41' + sleb(rng.randrange(-5000, 5000)) + bytes([rng.choice(I32_BINARY)]) + set_(y)
    if kind == 1:
        return get(x) + get(y) + bytes([rng.choice(I32_BINARY)]) + b'\x41' + sleb(rng.randrange(32)) + b'\x76' + set_(x)
    if kind == 2:
        # i32.load / i32.store at small addresses with offsets.
        return (b'\x41' + sleb(rng.randrange(0, 4096) * 4) + b'\x28\x02' + uleb(rng.randrange(64) * 4) + set_(x) +
                b'\x41' + sleb(rng.randrange(0, 4096) * 4) + get(y) + b'\x36\x02' + uleb(rng.randrange(64) * 4))
    if kind == 3:
        f, g = rng.choice(F64_LOCALS), rng.choice(F64_LOCALS)
        return (get(f) + b'\x44' + struct.pack('<d', rng.uniform(-10, 10)) + bytes([rng.choice(F64_BINARY)]) +
                get(g) + b'\xA0' + set_(f))
    if kind == 4:
        # An i32 turned into f64 and back.
        f = rng.choice(F64_LOCALS)
        return get(x) + b'\xB7' + get(f) + b'\xA2' + set_(f) + get(f) + b'\xAA' + set_(y)
    if kind == 5 and function > 0:
        return get(x) + get(y) + b'\x10' + uleb(rng.randrange(max(0, function - 50), function)) + set_(x)
    if kind == 6:
        body = b''.join(statement(rng, function, depth + 1) for _ in range(rng.randrange(1, 4)))
        return b'\x02\x40' + get(x) + b'\x45' + b'\x0D\x00' + body + b'\x0B'
    if kind == 7:
        body = b''.join(statement(rng, function, depth + 1) for _ in range(rng.randrange(1, 4)))
        return (b'\x03\x40' + body + get(x) + b'\x41\x01' + b'\x6B' + b'\x22' + uleb(x) + b'\x0D\x00' + b'\x0B')
    if kind == 8:
        then = b''.join(statement(rng, function, depth + 1) for _ in range(rng.randrange(1, 3)))
        other = b''.join(statement(rng, function, depth + 1) for _ in range(rng.randrange(1, 3)))
        return get(x) + b'\x04\x40' + then + b'\x05' + other + b'\x0B'
    return get(x) + b'\x41' + sleb(rng.randrange(1, 100)) + b'\x6A' + set_(y)


def function_body(rng, function):
    code = bytearray()
    target = rng.randrange(600, 1400)
    while len(code) < target:
        code += statement(rng, function, 0)
    code += get(rng.choice(I32_LOCALS)) + b'\x0B'
    locals_ = vector([uleb(3) + b'\x7F', uleb(2) + b'\x7C'])
    body = locals_ + bytes(code)
    return uleb(len(body)) + body


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    rng = random.Random(20251218)
    types = section(1, vector([b'\x60' + vector([b'\x7F', b'\x7F']) + vector([b'\x7F'])]))
    functions = section(3, vector([uleb(0)] * count))
    memory = section(5, vector([b'\x00' + uleb(1)]))
    exported = list(range(0, count, max(1, count // 16)))
    exports = section(7, vector([vector([bytes([c]) for c in ('f%d' % i).encode()]) + b'\x00' + uleb(i)
                                 for i in exported]))
    code = section(10, vector([function_body(rng, i) for i in range(count)]))
    with open(out, 'wb') as file:
        file.write(b'\x00asm\x01\x00\x00\x00' + types + functions + memory + exports + code)


main()
