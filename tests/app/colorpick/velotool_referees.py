#!/usr/bin/env python3
"""velotool colour and velotool swatches as a new user meets them, against outside referees:

  velotool_referees.py VELOTOOL CASE

CASE is one of:
  colour    seeded colours in every model: Lab against Little CMS in doubles (through ctypes),
            HSV and HSL against Python's colorsys, hex text by its rules;
  swatches  every fixture of make_ase_fixtures.py through `swatches parse`, every model's hex;
  css       each keyword of the "css" library drawn by rsvg-convert gives its hex;
  store     `swatches import` and `swatches list` in a data folder of the test's own, and the
            store reads back with `python3 -m json.tool`.
Exit 77 skips (a referee is missing).
"""
import colorsys
import ctypes
import ctypes.util
import json
import math
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
VELOTOOL, CASE = sys.argv[1], sys.argv[2]
failures = []


def check(ok, message):
    if not ok:
        failures.append(message)


def velotool(*args, env=None, expect=0):
    run = subprocess.run([VELOTOOL, *args], capture_output=True, text=True, env=env)
    check(run.returncode == expect, f"velotool {' '.join(args)} exited {run.returncode}, wanted {expect}: {run.stderr}")
    return json.loads(run.stdout) if run.stdout.strip() else None


class LittleCms:
    """sRGB <-> Lab (D50) in doubles, through liblcms2."""
    TYPE_RGB_DBL = (1 << 22) | (4 << 16) | (3 << 3) | 0      # FLOAT_SH(1)|COLORSPACE_SH(PT_RGB)|CHANNELS_SH(3)|BYTES_SH(0)
    TYPE_Lab_DBL = (1 << 22) | (10 << 16) | (3 << 3) | 0     # PT_Lab = 10

    def __init__(self):
        name = ctypes.util.find_library('lcms2')
        if not name:
            print('skipped: liblcms2 is not installed')
            sys.exit(77)
        lib = ctypes.CDLL(name)
        lib.cmsCreate_sRGBProfile.restype = ctypes.c_void_p
        lib.cmsD50_xyY.restype = ctypes.c_void_p
        lib.cmsCreateLab4Profile.restype = ctypes.c_void_p
        lib.cmsCreateLab4Profile.argtypes = [ctypes.c_void_p]
        lib.cmsCreateTransform.restype = ctypes.c_void_p
        lib.cmsCreateTransform.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_uint32,
                                           ctypes.c_uint32, ctypes.c_uint32]
        lib.cmsDoTransform.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32]
        srgb = lib.cmsCreate_sRGBProfile()
        lab = lib.cmsCreateLab4Profile(lib.cmsD50_xyY())
        flags = 0x0040 | 0x0100  # cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE
        self.to_lab = lib.cmsCreateTransform(srgb, self.TYPE_RGB_DBL, lab, self.TYPE_Lab_DBL, 1, flags)
        self.to_rgb = lib.cmsCreateTransform(lab, self.TYPE_Lab_DBL, srgb, self.TYPE_RGB_DBL, 1, flags)
        if not self.to_lab or not self.to_rgb:
            print('skipped: Little CMS made no transform')
            sys.exit(77)
        self.lib = lib

    def _run(self, transform, values):
        src = (ctypes.c_double * 3)(*values)
        dst = (ctypes.c_double * 3)()
        self.lib.cmsDoTransform(transform, src, dst, 1)
        return list(dst)

    def lab(self, rgb):
        return self._run(self.to_lab, rgb)

    def rgb(self, lab):
        return self._run(self.to_rgb, lab)


def case_colour():
    cms = LittleCms()
    rnd = random.Random(20240601)
    script = []
    for _ in range(300):
        script.append({'rgb': [rnd.random(), rnd.random(), rnd.random()]})
    for _ in range(100):
        script.append({'hsv': [rnd.uniform(-720, 720), rnd.random(), rnd.random()]})
    for _ in range(100):
        script.append({'hsl': [rnd.uniform(0, 360), rnd.random(), rnd.random()]})
    # Lab and LCH inside the gamut: made from sRGB colours by Little CMS.
    for _ in range(100):
        rgb = [rnd.uniform(0.02, 0.98) for _ in range(3)]
        L, a, b = cms.lab(rgb)
        script.append({'lab': [L, a, b]})
        script.append({'lch': [L, math.hypot(a, b), math.degrees(math.atan2(b, a)) % 360]})
    for _ in range(50):
        script.append({'cmyk': [rnd.uniform(0, 100) for _ in range(4)]})
    hexes = ['#ff8800', 'f80', ' #A1b2C3 ', '12345678', '#1234', 'zz', 'FFFFFFFFFFFFFFFFFFFF']
    script += [{'hex': h} for h in hexes]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'script.json')
        with open(path, 'w') as f:
            json.dump({'colors': script}, f)
        out = velotool('colour', path)
        bad = os.path.join(tmp, 'bad.json')
        with open(bad, 'w') as f:
            f.write('{"colors":[{"rgb":[1,2]}]}')
        velotool('colour', bad, expect=2)
        velotool('colour', expect=2)
    results = out['results']
    check(len(results) == len(script), 'one result per colour')
    worst = 0
    for entry, r in zip(script, results):
        model, values = next(iter(entry.items()))
        rgb = r['rgb']
        # Everything is derived from the RGB: Lab by Little CMS, HSV by colorsys.
        ref = cms.lab(rgb)
        de = math.dist(ref, r['lab'])
        worst = max(worst, de)
        check(de < 0.05, f'{entry}: Lab {r["lab"]} against Little CMS {ref} (dE {de:.4f})')
        h, s, v = colorsys.rgb_to_hsv(*rgb)
        check(abs(s - r['hsv'][1]) < 1e-9 and abs(v - r['hsv'][2]) < 1e-9, f'{entry}: HSV {r["hsv"]}')
        if s > 1e-9:
            dh = abs(h * 360 - r['hsv'][0]) % 360
            check(min(dh, 360 - dh) < 1e-6, f'{entry}: hue {r["hsv"][0]} against colorsys {h * 360}')
        L, a, b = r['lab']
        check(abs(r['lch'][1] - math.hypot(a, b)) < 1e-9, f'{entry}: chroma')
        check(r['hex'] == '#' + ''.join('%02X' % math.floor(c * 255 + 0.5) for c in rgb), f'{entry}: hex {r["hex"]}')
        check(r['argb'] == 0xFF000000 | int(r['hex'][1:], 16), f'{entry}: argb')
        if model == 'hsv':
            want = colorsys.hsv_to_rgb((values[0] % 360) / 360, values[1], values[2])
            check(max(abs(x - y) for x, y in zip(want, rgb)) < 1e-9, f'{entry}: {rgb} against colorsys {want}')
        elif model == 'hsl':
            want = colorsys.hls_to_rgb(values[0] / 360, values[2], values[1])
            check(max(abs(x - y) for x, y in zip(want, rgb)) < 1e-9, f'{entry}: {rgb} against colorsys {want}')
        elif model in ('lab', 'lch'):
            lab = values if model == 'lab' else [values[0], values[1] * math.cos(math.radians(values[2])),
                                                   values[1] * math.sin(math.radians(values[2]))]
            want = cms.rgb(lab)
            check(max(abs(x - y) for x, y in zip(want, rgb)) < 1e-3, f'{entry}: {rgb} against Little CMS {want}')
        elif model == 'cmyk':
            q = [math.floor(min(max(x / 100, 0), 1) * 1000 + 0.5) / 1000 for x in values]
            want = [(1 - q[i]) * (1 - q[3]) for i in range(3)]
            check(max(abs(x - y) for x, y in zip(want, rgb)) < 1e-12, f'{entry}: {rgb}')
    by_hex = {e['hex']: r for e, r in zip(script, results) if 'hex' in e}
    check(by_hex['#ff8800']['normalized'] == 'FF8800' and by_hex['#ff8800']['parsed'], 'hex #ff8800')
    check(by_hex['f80']['hex'] == '#FF8800' and by_hex['f80']['normalized'] == 'FF8800', 'hex f80')
    check(by_hex[' #A1b2C3 ']['hex'] == '#A1B2C3', 'hex with blanks')
    check(by_hex['12345678']['hex'] == '#123456' and by_hex['12345678']['normalized'] == '', 'eight digits')
    check(not by_hex['#1234']['parsed'] and by_hex['#1234']['normalized'] == '', 'four digits')
    check(not by_hex['zz']['parsed'] and by_hex['zz']['from_hex'] == [0, 0, 0], 'zz')
    check(by_hex['FFFFFFFFFFFFFFFFFFFF']['from_hex'] == [1, 1, 1], 'saturated hex')
    print(f'worst dE against Little CMS: {worst:.5f}')


def case_swatches():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, 'make_ase_fixtures.py'), tmp], check=True)
        with open(os.path.join(tmp, 'expected.json')) as f:
            expected = json.load(f)
        for name, entry in expected.items():
            got = velotool('swatches', 'parse', os.path.join(tmp, name))['swatches']
            check(got == entry['swatches'], f'{name}: {got} against {entry["swatches"]}')
        velotool('swatches', 'parse', os.path.join(tmp, 'missing.ase'), expect=1)
        velotool('swatches', 'frobnicate', expect=2)
        every = velotool('swatches', 'parse', os.path.join(tmp, 'every_model.ase'))['swatches']
        hexes = [s['hex'] for s in every]
        # The Part's own values for each model.
        check(hexes[:8] == ['#FF8000', '#00FF80', '#808080', '#FF0000', '#E6AC00', '#FFFFFF', '#777777', '#000000'],
              f'every model: {hexes}')
        check(every[3]['cmyk'] == [0, 100, 100, 0], 'CMYK percentages')
        # Lab entries inside the gamut agree with Little CMS to a step of a byte.
        cms = LittleCms()
        for s, lab in ((every[5], [100, 0, 0]), (every[6], [50, 0, 0]), (every[8], [52, -28, -8])):
            ref = cms.rgb(lab)
            got = [int(s['hex'][i:i + 2], 16) / 255 for i in (1, 3, 5)]
            check(max(abs(x - y) for x, y in zip(ref, got)) <= 1.0 / 255 + 1e-9, f'{s}: against Little CMS {ref}')


def case_css():
    if not shutil.which('rsvg-convert') or not shutil.which('convert'):
        print('skipped: rsvg-convert or ImageMagick is not installed')
        sys.exit(77)
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, XDG_DATA_HOME=tmp)
        libs = velotool('swatches', 'list', env=env)['libraries']
        css = next(l for l in libs if l['id'] == 'css')
        check(len(css['swatches']) == 148, 'css has 148 keywords')
        names = [s['name'] for s in css['swatches']]
        check(names == sorted(names) and 'grey' in names and 'gray' in names and 'rebeccapurple' in names, 'css names')
        werner = next(l for l in libs if l['id'] == 'werner')
        check(len(werner['swatches']) == 110, 'werner has 110 colours')
        n = len(css['swatches'])
        rects = ''.join(f'<rect x="{i}" y="0" width="1" height="1" fill="{s["name"]}"/>' for i, s in enumerate(css['swatches']))
        svg = os.path.join(tmp, 'css.svg')
        with open(svg, 'w') as f:
            f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{n}" height="1" shape-rendering="crispEdges">{rects}</svg>')
        png = os.path.join(tmp, 'css.png')
        subprocess.run(['rsvg-convert', '-o', png, svg], check=True)
        raw = subprocess.run(['convert', png, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
        for i, s in enumerate(css['swatches']):
            drawn = '#%02X%02X%02X' % tuple(raw[3 * i:3 * i + 3])
            check(drawn == s['hex'], f'css {s["name"]}: rsvg-convert draws {drawn}, the library says {s["hex"]}')


def case_store():
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([sys.executable, os.path.join(HERE, 'make_ase_fixtures.py'), os.path.join(tmp, 'ase')], check=True)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(tmp, 'data'))
        check(velotool('swatches', 'import', os.path.join(tmp, 'ase', 'Brand.Colours.ase'), env=env) == {'id': 'ase:Brand.Colours'},
              'import by stem')
        check(velotool('swatches', 'import', os.path.join(tmp, 'ase', 'utf16_names.ase'), env=env) == {'id': 'ase:utf16_names'},
              'second import')
        velotool('swatches', 'import', os.path.join(tmp, 'ase', 'count_zero.ase'), env=env, expect=1)
        listed = velotool('swatches', 'list', env=env)
        path = listed['path']
        check(path == os.path.join(tmp, 'data', 'velomark', 'spotlibs.json'), f'store path {path}')
        check([l['id'] for l in listed['libraries']] == ['css', 'werner', 'ase:Brand.Colours', 'ase:utf16_names'], 'list order')
        tool = subprocess.run([sys.executable, '-m', 'json.tool', path], capture_output=True, text=True)
        check(tool.returncode == 0, f'json.tool reads the store: {tool.stderr}')
        stored = json.loads(tool.stdout)
        names = [c['name'] for c in stored['libraries'][1]['colors']]
        check(names[0] == 'Grinning \U0001F600' and names[1] == 'Clef \U0001D11E score', f'names beyond the BMP: {names}')
        check(set(stored) == {'libraries'} and all(set(l) == {'name', 'colors'} for l in stored['libraries']), 'store keys')
        check(not [n for n in os.listdir(os.path.dirname(path)) if n != 'spotlibs.json'], 'no leftovers beside the store')


{'colour': case_colour, 'swatches': case_swatches, 'css': case_css, 'store': case_store}[CASE]()
for f in failures[:40]:
    print('FAIL', f)
print(f'{CASE}: {len(failures)} failures')
sys.exit(1 if failures else 0)
