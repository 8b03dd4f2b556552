#!/usr/bin/env python3
"""Writes Adobe Swatch Exchange fixtures and what a reader must make of them.

    make_ase_fixtures.py OUTDIR

Each fixture NAME.ase comes with its entry in OUTDIR/expected.json: the swatches in file order
(name, hex, cmyk percentages or null) and, for the truncation tests, the byte offset at which
each block ends together with the number of swatches read once that block is whole. The hex
values are worked out here from the floats as stored (IEEE single precision), independently of
the reader under test.
"""
import json
import math
import os
import struct
import sys


def f32(v):
    return struct.unpack('>f', struct.pack('>f', v))[0]


def round_half_away(x):
    return math.floor(x + 0.5) if x >= 0 else -math.floor(0.5 - x)


def clamp01(x):
    return 0.0 if not x > 0 else (1.0 if x > 1 else x)


def hex_of(r, g, b):
    return '#' + ''.join('%02X' % round_half_away(clamp01(c) * 255) for c in (r, g, b))


def lab_hex(L, a, b):
    fy = (L + 16) / 116
    fx = a / 500 + fy
    fz = fy - b / 200

    def t(f):
        f3 = f * f * f
        return f3 if f3 > 0.008856 else (f - 0.13793103448275862) / 7.787

    X, Y, Z = t(fx) * 0.96422, t(fy), t(fz) * 0.82521
    lin = (3.1338561 * X - 1.6168667 * Y - 0.4906146 * Z,
           -0.9787684 * X + 1.9161415 * Y + 0.033454 * Z,
           0.0719453 * X - 0.2289914 * Y + 1.4052427 * Z)
    out = []
    for v in lin:
        v = 0.0 if v < 0 else (1.0 if v > 1 else v)
        out.append(12.92 * v if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055)
    return hex_of(*out)


def expected_swatch(name, model, values):
    v = [f32(x) for x in values]
    if any(not math.isfinite(x) for x in v):
        return None
    if model == b'RGB ':
        return {'name': name, 'hex': hex_of(*v), 'cmyk': None}
    if model == b'Gray':
        return {'name': name, 'hex': hex_of(v[0], v[0], v[0]), 'cmyk': None}
    if model == b'LAB ':
        return {'name': name, 'hex': lab_hex(*v), 'cmyk': None}
    if model == b'CMYK':
        q = [round_half_away(clamp01(x) * 1000) / 1000 for x in v]
        return {'name': name, 'hex': hex_of((1 - q[0]) * (1 - q[3]), (1 - q[1]) * (1 - q[3]), (1 - q[2]) * (1 - q[3])),
                'cmyk': [100 * x for x in v]}
    return None


class Ase:
    def __init__(self):
        self.blocks = []      # bytes of each block
        self.expect = []      # swatch or None per block

    def name_units(self, name):
        return name.encode('utf-16-be') + b'\0\0', len(name.encode('utf-16-be')) // 2 + 1

    def colour(self, name, model, values, kind=0, name_units=None, body_length=None, tail=b''):
        units, count = self.name_units(name)
        if name_units is not None:
            count = name_units
        body = struct.pack('>H', count) + units + model + b''.join(struct.pack('>f', x) for x in values) + struct.pack('>H', kind) + tail
        length = len(body) if body_length is None else body_length
        self.blocks.append(struct.pack('>HI', 0x0001, length) + body)
        self.expect.append(expected_swatch(name, model, values))

    def group(self, name):
        units, count = self.name_units(name)
        body = struct.pack('>H', count) + units
        self.blocks.append(struct.pack('>HI', 0xC001, len(body)) + body)
        self.expect.append(None)

    def group_end(self):
        self.blocks.append(struct.pack('>HI', 0xC002, 0))
        self.expect.append(None)

    def raw(self, block, swatch=None):
        self.blocks.append(block)
        self.expect.append(swatch)

    def data(self, count=None, signature=b'ASEF'):
        n = len(self.blocks) if count is None else count
        return signature + struct.pack('>HH', 1, 0) + struct.pack('>I', n) + b''.join(self.blocks)

    def swatches(self, limit=None):
        kept = self.expect if limit is None else self.expect[:limit]
        return [s for s in kept if s]

    def ends(self):
        out, at, seen = [], 12, 0
        for block, swatch in zip(self.blocks, self.expect):
            at += len(block)
            seen += 1 if swatch else 0
            out.append([at, seen])
        return out


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    expected = {}

    def write(name, data, swatches, **extra):
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(data)
        entry = {'swatches': swatches}
        entry.update(extra)
        expected[name] = entry

    # Every model, with the clamps and roundings the reader applies.
    every = Ase()
    every.colour('Orange', b'RGB ', [1, 0.5, 0])
    every.colour('Clamped', b'RGB ', [-0.2, 1.7, 0.5])
    every.colour('Mid grey', b'Gray', [0.5])
    every.colour('Process red', b'CMYK', [0, 1, 1, 0], kind=2)
    every.colour('Almost nothing', b'CMYK', [0.0004, 0.25, 1.2, 0.1])
    every.colour('Lab white', b'LAB ', [100, 0, 0])
    every.colour('Lab mid', b'LAB ', [50, 0, 0])
    every.colour('Lab black', b'LAB ', [0, 0, 0])
    every.colour('Lab teal', b'LAB ', [52, -28, -8])
    every.colour('lower case', b'rgb ', [1, 0, 0])
    every.colour('unknown', b'HSV ', [0.1, 0.2, 0.3])
    every.colour('', b'RGB ', [0, 0, 1])
    write('every_model.ase', every.data(), every.swatches(), block_ends=every.ends())

    # Groups flatten; their names appear nowhere; other block types are skipped.
    groups = Ase()
    groups.colour('Before', b'RGB ', [0.1, 0.2, 0.3])
    groups.group('Brand')
    groups.colour('Brand blue', b'RGB ', [0, 0.3, 0.8])
    groups.colour('Brand ink', b'CMYK', [0.6, 0.1, 0, 0.05])
    groups.group_end()
    groups.raw(struct.pack('>HI', 0x7777, 3) + b'xyz')
    groups.group('Second')
    groups.colour('Inside', b'Gray', [0.25])
    groups.group_end()
    groups.colour('After', b'LAB ', [70, 10, 20])
    write('groups.ase', groups.data(), groups.swatches(), block_ends=groups.ends())

    # Names beyond the Basic Multilingual Plane (surrogate pairs), and others.
    names = Ase()
    names.colour('Grinning \U0001F600', b'RGB ', [1, 0.8, 0])
    names.colour('Clef \U0001D11E score', b'Gray', [0.2])
    names.colour('Caf\u00e9 \u4e2d\u6587', b'RGB ', [0.5, 0.25, 0.125])
    write('utf16_names.ase', names.data(), names.swatches(), block_ends=names.ends())

    # Counts and lengths that lie.
    write('count_too_large.ase', every.data(count=1000), every.swatches())
    write('count_too_small.ase', every.data(count=3), every.swatches(limit=3))
    write('count_zero.ase', every.data(count=0), [])
    write('header_only.ase', b'ASEF' + struct.pack('>HHI', 1, 0, 0), [])
    write('bad_signature.ase', every.data(signature=b'ASEf'), [])

    lying = Ase()
    lying.colour('Kept', b'RGB ', [0, 1, 0])
    # A name length running past the block: the units that fit are read, the model has no room.
    lying.colour('Long name', b'RGB ', [1, 0, 0], name_units=400)
    lying.expect[-1] = None
    # A body too short for the model's components yields nothing; the next block is still read.
    units, count = lying.name_units('Short')
    body = struct.pack('>H', count) + units + b'CMYK' + struct.pack('>ff', 0.5, 0.5)
    lying.raw(struct.pack('>HI', 0x0001, len(body)) + body)
    # A zero name length: the model follows the length field at once.
    body = struct.pack('>H', 0) + b'Gray' + struct.pack('>f', 0.75)
    lying.raw(struct.pack('>HI', 0x0001, len(body)) + body, expected_swatch('', b'Gray', [0.75]))
    # A body of one byte, and bytes after the components, which are never read.
    lying.raw(struct.pack('>HI', 0x0001, 1) + b'\x00')
    lying.colour('Tail', b'RGB ', [0.2, 0.4, 0.6], tail=b'\xff' * 9)
    # Components that are not numbers give no swatch.
    lying.colour('Not a number', b'RGB ', [float('nan'), 0, 0])
    lying.colour('Infinite', b'LAB ', [float('inf'), 0, 0])
    lying.colour('Minus infinite', b'CMYK', [0, 0, 0, float('-inf')])
    lying.colour('Last', b'Gray', [1])
    data = lying.data()
    write('lying_lengths.ase', data, lying.swatches(), block_ends=lying.ends())
    # A block whose length runs past the end of the data stops the reading.
    over = Ase()
    over.colour('First', b'RGB ', [0.3, 0.3, 0.3])
    units, count = over.name_units('Beyond')
    body = struct.pack('>H', count) + units + b'RGB ' + struct.pack('>fff', 1, 1, 1)
    over.raw(struct.pack('>HI', 0x0001, len(body) + 64) + body)
    over.colour('Never', b'RGB ', [0, 0, 0])
    write('length_beyond_end.ase', over.data(), over.swatches(limit=1))
    huge = Ase()
    huge.colour('First', b'RGB ', [0.3, 0.3, 0.3])
    huge.raw(struct.pack('>HI', 0x0001, 0xFFFFFFFF) + b'\0\0')
    write('length_huge.ase', huge.data(), huge.swatches(limit=1))

    # Names for the import: the stem is the library's name.
    write('Brand.Colours.ase', groups.data(), groups.swatches())
    write('.ase', names.data(), names.swatches())

    with open(os.path.join(out_dir, 'expected.json'), 'w') as f:
        json.dump(expected, f, indent=1, ensure_ascii=False)


if __name__ == '__main__':
    main()
