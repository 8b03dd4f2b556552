#!/usr/bin/env python3
"""The updater as a new user meets it, through velotool and velomark, with packages signed by
openssl, hostile archives from Python's zipfile and a feed served by `python3 -m http.server` on
127.0.0.1:

  package_cli.py VELOTOOL VELOMARK [CASE...]

Referees: openssl made the keys and signatures, sha256sum compares installed files with the
package's, and the files, modes and logs on disk are read after each run. Ends with the line
"N passed, N failed".
"""
import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import make_package  # noqa: E402
from xdrive import SHOW, END  # noqa: E402

if not shutil.which("openssl") or not shutil.which("sha256sum"):
    print("skipped: openssl or sha256sum is not installed")
    sys.exit(77)
VELOTOOL, VELOMARK = sys.argv[1], sys.argv[2]
WANTED = sys.argv[3:]
SCRATCH = tempfile.mkdtemp(prefix="velo-upd-cli-")
ENV = dict(os.environ, XDG_DATA_HOME=os.path.join(SCRATCH, "data"), XDG_CONFIG_HOME=os.path.join(SCRATCH, "config"))
ENV.pop("VELO_FEEDBACK_OFF", None)
ENV.pop("VELO_UPDATE_FEED", None)
ENV["VELO_ASSETS_DIR"] = os.path.join(os.path.dirname(VELOMARK), "assets")
UPDATES = os.path.join(SCRATCH, "data", "velomark", "updates")
failures, passed, skipped = [], 0, 0


class Skip(Exception):
    pass


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def equal(got, want, what=""):
    if got != want:
        raise AssertionError("%s: got %r, want %r" % (what, got, want))


def tool(*args, env=None):
    p = subprocess.run([VELOTOOL, "update", *args], capture_output=True, text=True, env=env or ENV, timeout=120)
    try:
        out = json.loads(p.stdout)
    except ValueError:
        raise AssertionError("velotool update %s: %s %s" % (args[0], p.stdout, p.stderr))
    return p.returncode, out


def sha256sum(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


def tree(folder):
    out = {}
    for base, dirs, files in os.walk(folder):
        for name in files:
            p = os.path.join(base, name)
            out[os.path.relpath(p, folder)] = (sha256sum(p), stat.S_IMODE(os.lstat(p).st_mode))
    return out


def log_lines(name):
    try:
        with open(os.path.join(UPDATES, name), "rb") as f:
            text = f.read().decode()
    except FileNotFoundError:
        return []
    check(text.endswith("\r\n"), "%s lines end in CR LF" % name)
    return [line[21:] for line in text.split("\r\n")[:-1]]


def write(path, data, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())
    os.chmod(path, mode)


class Feed:
    """A folder served by python3 -m http.server on 127.0.0.1, on the port the server picked."""

    def __init__(self, folder):
        self.folder = folder
        self.server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1"],
                                       cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.server.stdout.readline()  # "Serving HTTP on 127.0.0.1 port N (http://...)"
        self.port = int(line.split(" port ")[1].split()[0])
        self.base = "http://127.0.0.1:%d" % self.port

    def close(self):
        self.server.terminate()
        self.server.wait()


KEYS = os.path.join(SCRATCH, "keys")
PEM, PUBLIC = make_package.make_key(os.path.join(KEYS, "a"))
OTHER_PEM, OTHER_PUBLIC = make_package.make_key(os.path.join(KEYS, "b"))
SITE = os.path.join(SCRATCH, "site")
os.makedirs(SITE)
FEED = Feed(SITE)

# The new version's files: its program is a script that says where it was started and with what.
NEW = os.path.join(SCRATCH, "new")
write(os.path.join(NEW, "velomark"), "#!/bin/sh\nprintf '%s|' new \"$(pwd)\" \"$@\" > \"$RELAUNCH_MARK\"\n", 0o755)
write(os.path.join(NEW, "lib", "data.txt"), "new data\n")
write(os.path.join(NEW, "share", "new", "notes.txt"), "brand new\n")
NEW_FILES = [("velomark", os.path.join(NEW, "velomark")), ("lib/data.txt", os.path.join(NEW, "lib", "data.txt")),
             ("share/new/notes.txt", os.path.join(NEW, "share", "new", "notes.txt"))]


def publish(version="26.15", build="18", manifest_version=None, files=NEW_FILES, pem=PEM, item=None, top="app"):
    """Packages the files, signs them and writes a feed offering them; returns the package info."""
    name = "update-%s.zip" % version
    info = make_package.make_package(pem, manifest_version or version, build, files, os.path.join(SITE, name), top)
    entry = {"title": "Velomark " + version, "version": build, "short_version": version, "os": "linux",
             "url": FEED.base + "/" + name, "length": info["length"], "signature": info["signature"],
             "description": "<ul><li>Faster</li><li>Smaller</li></ul>"}
    entry.update(item or {})
    others = [{"title": "mac", "version": "99", "short_version": "99.0", "os": "macos", "url": FEED.base + "/mac.zip"}]
    make_package.make_feed(os.path.join(SITE, "appcast.xml"), [entry] + others)
    return info


def fresh_data():
    shutil.rmtree(os.path.join(SCRATCH, "data"), ignore_errors=True)


def stage(*extra, key=PUBLIC):
    return tool("stage", "--public-key", key, "--feed", FEED.base + "/appcast.xml", *extra)


def case(fn):
    if not WANTED or fn.__name__ in WANTED:
        CASES.append(fn)
    return fn


CASES = []


@case
def verify_codes():
    info = publish()
    pkg = info["path"]
    sig = info["signature"]
    raw = make_package.base64.b64decode(sig)
    changed = os.path.join(SCRATCH, "changed.zip")
    data = bytearray(open(pkg, "rb").read())
    data[len(data) // 2] ^= 1
    write(changed, bytes(data))
    sig_file = os.path.join(SCRATCH, "sig.txt")
    write(sig_file, sig[:40] + "\n" + sig[40:] + "\n")
    b64 = lambda b: make_package.base64.b64encode(b).decode()  # noqa: E731
    cases = [
        ([pkg, "--signature", sig, "--length", str(info["length"])], 0, "ok", ""),
        ([pkg, "--signature-file", sig_file], 0, "ok", ""),
        ([changed, "--signature", sig], 4, "bad_signature", "the Ed25519 signature does not verify"),
        ([pkg, "--signature", b64(raw[:63])], 4, "bad_signature", "sparkle:edSignature is not 64 bytes of base64"),
        ([pkg, "--signature", b64(raw + b"x")], 4, "bad_signature", "sparkle:edSignature is not 64 bytes of base64"),
        ([pkg, "--signature", make_package.sign(OTHER_PEM, pkg)], 4, "bad_signature",
         "the Ed25519 signature does not verify"),
        ([pkg, "--signature", sig, "--length", str(info["length"] + 1)], 5, "incomplete",
         "downloaded %d bytes, the appcast says %d" % (info["length"], info["length"] + 1)),
    ]
    for args, code, name, detail in cases:
        rc, out = tool("verify", *args, "--public-key", PUBLIC)
        equal((rc, out["code"], out["name"], out["detail"]), (0 if code == 0 else 1, code, name, detail), args[1])
    rc, out = tool("verify", pkg, "--signature", sig, "--public-key", OTHER_PUBLIC)
    equal(out["detail"], "the Ed25519 signature does not verify", "another key")
    equal(out["status_text"], "The update is improperly signed and will not be installed.")


@case
def hostile_archives():
    folder = os.path.join(SCRATCH, "hostile")
    make_package.make_hostile(folder)
    cases = [
        ("dotdot.zip", [], "the package contains an unsafe path: ../evil"),
        ("abs.zip", [], "the package contains an unsafe path: /abs/evil"),
        ("drive.zip", [], "the package contains an unsafe path: C:x"),
        ("link.zip", [], "the package contains a link: escape"),
        ("many.zip", [], "the package has more than 20000 entries"),
        ("zeros.zip", [], "the package unpacks to more than 1073741824 bytes"),
        ("liar.zip", [], "could not extract velomark"),
    ]
    for name, extra, error in cases:
        box = os.path.join(SCRATCH, "box-" + name)
        out_dir = os.path.join(box, "out")
        os.makedirs(out_dir)
        started = time.monotonic()
        rc, out = tool("unpack", os.path.join(folder, name), "-o", out_dir, *extra)
        equal((rc, out["ok"], out["error"]), (1, False, error), name)
        check(time.monotonic() - started < 10, "%s refused early" % name)
        equal(os.listdir(box), ["out"], name + " wrote beside the staging folder")
        written = tree(out_dir)
        check(all(not p.startswith("..") for p in written), name)
        if name == "liar.zip":
            check(os.path.getsize(os.path.join(out_dir, "velomark")) <= 1000, "liar.zip stopped at what it declared")
        else:
            equal(written, {}, name + " wrote nothing")
    check(not os.path.exists("/abs/evil"), "nothing at /abs")
    out_dir = os.path.join(SCRATCH, "setuid-out")
    rc, out = tool("unpack", os.path.join(folder, "setuid.zip"), "-o", out_dir)
    equal((rc, out["files"]), (0, 2), "setuid.zip")
    equal({p: m for p, (h, m) in tree(out_dir).items()}, {"velomark": 0o755, "data": 0o644}, "modes masked")


@case
def unpack_strips_the_top_folder():
    info = publish()
    out_dir = os.path.join(SCRATCH, "plain-out")
    rc, out = tool("unpack", info["path"], "-o", out_dir)
    equal((rc, out["top_folder"], out["files"]), (0, "app", 4))
    got = tree(out_dir)
    for name, path in NEW_FILES:
        equal(got[name], (sha256sum(path), stat.S_IMODE(os.stat(path).st_mode)), name)


@case
def feed_read_and_choice():
    publish()
    rc, out = tool("feed", "--feed", FEED.base + "/appcast.xml")
    equal((rc, out["ok"], len(out["items"])), (0, True, 2))
    equal(out["chosen"]["short_version"], "26.15")
    check(out["available_text"].startswith("Velomark 26.15 is now available \u2014 you have 26.14."), out["available_text"])
    equal(out["release_notes"], "\u2022 Faster\n\u2022 Smaller")
    rc, out = tool("feed", "--feed", FEED.base + "/missing.xml")
    equal((rc, out["ok"], out["error"]), (1, False, "HTTP 404"))
    rc, out = tool("feed", "--feed", "http://127.0.0.2:9/appcast.xml")
    equal((rc, out["error"]), (1, "the endpoint is misconfigured"), "plain http off the loopback")


@case
def stage_then_apply_into_an_installation():
    fresh_data()
    info = publish()
    rc, out = stage()
    check(rc == 0 and out["outcome"]["ok"], out)
    staging = out["outcome"]["staging_dir"]
    equal(staging, os.path.join(UPDATES, "staging-18"))
    equal([line[21:] for line in out["log"]], [
        "update 26.15 (build 18) from %s/update-26.15.zip" % FEED.base,
        "downloaded %d bytes" % info["length"],
        "signature OK (Ed25519, %d bytes)" % info["length"],
        "extracted 4 files from app",
        "ready to install: " + staging])

    inst = os.path.join(SCRATCH, "installation")
    shutil.rmtree(inst, ignore_errors=True)
    os.makedirs(inst)
    shutil.copy2(VELOMARK, os.path.join(inst, "velomark"))
    write(os.path.join(inst, "lib", "data.txt"), "old data\n")
    write(os.path.join(inst, "keep.txt"), "untouched\n")
    mark = os.path.join(SCRATCH, "relaunched")
    env = dict(ENV, RELAUNCH_MARK=mark)
    old = subprocess.Popen([os.path.join(inst, "velomark"), "--mcp-stdio"], stdin=subprocess.PIPE,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    doc = os.path.join(SCRATCH, "a document.pdf")
    helper = subprocess.Popen([VELOMARK, "--apply-update", staging, str(old.pid), inst, doc], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    time.sleep(0.5)
    check(helper.poll() is None, "the helper waits while the old program runs")
    old.stdin.close()  # the old program quits
    old.wait(timeout=END)
    _, err = helper.communicate(timeout=SHOW)
    equal(helper.returncode, 0, "apply exit code: " + err)
    got = tree(inst)
    for name, path in NEW_FILES:
        equal(got.pop(name), (sha256sum(path), stat.S_IMODE(os.stat(path).st_mode)), name)
    equal(got, {"keep.txt": (sha256sum(os.path.join(inst, "keep.txt")), 0o644)}, "nothing else, no .bak")
    check(not os.path.exists(staging), "staging removed")
    check(not os.path.exists(os.path.join(UPDATES, "update-18.zip")), "package removed")
    equal(log_lines("apply.log"), [
        "apply-update: staging=%s pid=%d appdir=%s doc=%s" % (staging, old.pid, inst, doc),
        "replaced lib/data.txt", "replaced share/new/notes.txt", "replaced velomark", "done: 3 files",
        "installed; relaunching " + os.path.join(inst, "velomark")])
    end = time.monotonic() + SHOW  # the relaunched program's start
    while time.monotonic() < end:
        if os.path.exists(mark) and open(mark).read().endswith("|"):
            break
        time.sleep(0.05)
    equal(open(mark).read(), "new|%s|%s|" % (inst, doc), "the relaunched program and its document")


def installation_with_old_script(name):
    inst = os.path.join(SCRATCH, name)
    shutil.rmtree(inst, ignore_errors=True)
    write(os.path.join(inst, "velomark"), "#!/bin/sh\nprintf '%s|' old \"$@\" > \"$RELAUNCH_MARK\"\n", 0o755)
    write(os.path.join(inst, "lib", "data.txt"), "old data\n")
    return inst


@case
def a_read_only_folder_rolls_back():
    fresh_data()
    publish()
    rc, out = stage()
    check(rc == 0, out)
    staging = out["outcome"]["staging_dir"]
    inst = installation_with_old_script("installation-ro")
    write(os.path.join(inst, "share", "new", "notes.txt"), "old notes\n")
    before = tree(inst)
    mark = os.path.join(SCRATCH, "relaunched-ro")
    env = dict(ENV, RELAUNCH_MARK=mark)
    ro = os.path.join(inst, "share", "new")
    apply = [VELOMARK, "--apply-update", staging, "0", inst, "/doc.pdf"]
    if os.geteuid() == 0:
        # Permission bits do not stop root: the folder is made read-only by a mount of its own.
        if subprocess.run(["unshare", "-rm", "true"], capture_output=True).returncode != 0:
            raise Skip("running as root without user namespaces: no read-only folder to be had")
        script = 'mount --bind "$1" "$1" && mount -o remount,bind,ro "$1" && shift && exec "$@"'
        apply = ["unshare", "-rm", "sh", "-c", script, "sh", ro] + apply
    else:
        os.chmod(ro, 0o555)
    p = subprocess.run(apply, env=env, capture_output=True, text=True, timeout=60)
    os.chmod(ro, 0o755)
    equal(p.returncode, 1, p.stderr)
    equal(tree(inst), before, "the old bytes are back, no .bak left")
    check(os.path.isdir(staging), "staging kept")
    lines = log_lines("apply.log")
    equal(lines[1:3], ["replaced lib/data.txt",
                       "FAILED: could not set aside share/new/notes.txt: Read-only file system \u2014 restoring the "
                       "previous version"] if os.geteuid() == 0 else
                      ["replaced lib/data.txt",
                       "FAILED: could not set aside share/new/notes.txt: Permission denied \u2014 restoring the "
                       "previous version"])
    check("The update could not be installed: could not set aside share/new/notes.txt" in p.stderr, p.stderr)
    check("The previous version has been restored." in p.stderr, p.stderr)
    end = time.monotonic() + SHOW  # the relaunched program's start
    while time.monotonic() < end:
        if os.path.exists(mark):
            break
        time.sleep(0.05)
    equal(open(mark).read(), "old|/doc.pdf|", "the old program relaunched")


@case
def refused_requests_touch_nothing():
    fresh_data()
    publish()
    rc, out = stage()
    check(rc == 0, out)
    staging = out["outcome"]["staging_dir"]
    inst = installation_with_old_script("installation-refused")
    before = tree(inst)
    mark = os.path.join(SCRATCH, "relaunched-refused")
    env = dict(ENV, RELAUNCH_MARK=mark)
    elsewhere = os.path.join(SCRATCH, "elsewhere", "staging-18")
    shutil.copytree(staging, elsewhere)
    with open(os.path.join(staging, "lib", "data.txt"), "a") as f:
        f.write("tampered\n")
    cases = [
        (staging, "lib/data.txt does not match the version manifest"),
        (elsewhere, "the staging folder is not in the updates folder"),
    ]
    for folder, why in cases:
        p = subprocess.run([VELOMARK, "--apply-update", folder, "0", inst], env=env, capture_output=True, text=True,
                           timeout=60)
        equal(p.returncode, 1, why)
        equal(p.stderr, "Velomark Update: The update was not installed: %s\n" % why)
        equal(log_lines("apply.log")[-1], "refused: " + why)
        equal(tree(inst), before, why)
    time.sleep(0.2)
    check(not os.path.exists(mark), "no relaunch")


@case
def staging_refusals():
    fresh_data()
    # An older package, signed and genuine, offered under a newer version.
    publish(manifest_version="26.13")
    rc, out = stage()
    equal((rc, out["outcome"]["message"], out["outcome"]["detail"]),
          (1, "The downloaded update reports version 26.13, not 26.15 (build 18), and will not be installed.",
           "version manifest mismatch"))
    check(not os.path.exists(os.path.join(UPDATES, "staging-18")), "staging removed")
    check(os.path.exists(os.path.join(UPDATES, "update-18.zip")), "the verified package stays for a later run")

    fresh_data()
    publish(pem=OTHER_PEM)
    rc, out = stage()
    equal((rc, out["outcome"]["message"], out["outcome"]["detail"]),
          (1, "The update is improperly signed and will not be installed.", "the Ed25519 signature does not verify"))
    check(not os.path.exists(os.path.join(UPDATES, "update-18.zip")), "a package that fails is deleted")
    equal(out["log"][-1][21:], "FAILED: The update is improperly signed and will not be installed. "
                               "(the Ed25519 signature does not verify)")

    fresh_data()
    publish(item={"url": "http://127.0.0.2:9/update-26.15.zip"})
    rc, out = stage()
    equal((rc, out["outcome"]["detail"]), (1, "the endpoint is misconfigured"), "plain http off the loopback")

    fresh_data()
    publish(files=NEW_FILES[1:])
    rc, out = stage()
    equal(out["outcome"]["message"], "The update package does not contain velomark and will not be installed.")


@case
def cancel_and_reuse():
    fresh_data()
    big = os.path.join(SCRATCH, "big.bin")
    write(big, os.urandom(3 << 20))
    info = publish(files=NEW_FILES + [("big.bin", big)])
    rc, out = stage("--cancel-at-bytes", "1")
    equal((rc, out["outcome"]["cancelled"], out["log"][-1][21:]), (1, True, "download cancelled by the user"))
    check(not os.path.exists(os.path.join(UPDATES, "update-18.zip")), "a cancelled download is deleted")
    rc, out = stage()
    check(rc == 0, out)
    rc, out = stage()
    equal([line[21:] for line in out["log"]][1:3],
          ["reusing the verified package already downloaded", "extracted 5 files from app"])
    equal(info["length"], os.path.getsize(os.path.join(UPDATES, "update-18.zip")))


@case
def the_window_check_says_why():
    """Help > Check for Updates in the real program (xvfb-run): the feed is read and, this build
    having no update key, the window's alert says so."""
    if not shutil.which("xvfb-run"):
        raise Skip("xvfb-run is not installed")
    fresh_data()
    publish()
    dump = os.path.join(SCRATCH, "dialog.json")
    if not shutil.which("xdotool"):
        raise Skip("xdotool is not installed")
    env = dict(ENV, VELO_UPDATE_FEED=FEED.base + "/appcast.xml", VELO_DIALOG_DUMP=dump, VELO_NO_SPLASH="1",
               HOME=SCRATCH)
    sample = os.path.join(HERE, "..", "..", "assets", "samples", "sample.pdf")
    # Help > Check for Updates... from the keyboard once the window shows: Alt+H opens the menu
    # on its first enabled item, Up wraps to the last. The menu is a window of the program's own:
    # the keys go once it shows.
    tries = int(SHOW / 0.1)
    keys = ("P=$!; for i in $(seq %d); do w=$(xdotool search --onlyvisible --name '^sample\\.pdf' | head -1); "
            "[ -n \"$w\" ] && break; sleep 0.1; done; sleep 1; xdotool windowfocus $w; sleep 0.3; "
            "n=$(xdotool search --onlyvisible --pid $P | wc -l); xdotool key alt+h; "
            "for i in $(seq %d); do [ $(xdotool search --onlyvisible --pid $P | wc -l) -gt $n ] && break; sleep 0.1; "
            "done; xdotool key Up; sleep 0.2; xdotool key Return; wait" % (tries, tries))
    program = subprocess.Popen([os.path.join(HERE, "..", "common", "xvfb-run"), "-a", "-s", "-screen 0 1280x800x24", "sh", "-c",
                                "\"$0\" \"$1\" & " + keys, VELOMARK, sample], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    seen = None
    try:
        end = time.monotonic() + 2 * SHOW  # the window, then the menu
        while time.monotonic() < end and not seen:
            try:
                d = json.load(open(dump))
                if d["open"]:
                    seen = d
            except (OSError, ValueError):
                pass
            time.sleep(0.1)
    finally:
        os.killpg(program.pid, signal.SIGTERM)
        program.wait(END)
    check(seen, "no dialog")
    equal(seen["title"], "Velomark")
    text = seen["message"] + "|" + seen["informative"]
    check("Velomark 26.15 is now available \u2014 you have 26.14." in text, text)
    check(text.endswith("This build has no update key: updates are disabled."), text)
    check("update available but This build has no update key: updates are disabled." in
          "".join(log_lines("updater.log")), log_lines("updater.log"))


try:
    for fn in CASES:
        try:
            fn()
            passed += 1
            print("ok   %s" % fn.__name__)
        except Skip as e:
            skipped += 1
            print("skip %s: %s" % (fn.__name__, e))
        except Exception as e:  # noqa: BLE001
            failures.append(fn.__name__)
            print("FAIL %s: %s" % (fn.__name__, e))
finally:
    FEED.close()
    shutil.rmtree(SCRATCH, ignore_errors=True)
print("%d passed, %d failed, %d skipped" % (passed, len(failures), skipped))
sys.exit(1 if failures else 77 if skipped and not passed else 0)
