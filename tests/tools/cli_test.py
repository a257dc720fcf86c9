#!/usr/bin/env python3
"""The vandaro program driven as a user drives it, against the reference album service.

    cli_test.py --vandaro BIN --service BIN --samples DIR --test-modules DIR CASE

Each CASE is one test of CTest. Every case starts its own service on a free loopback port with
a fresh data folder, gives the program its own registry hives, configuration folder and
temporary folder, and checks the exit code, what was printed and what the service stored.
"""
import argparse
import json
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

ARGS = None
WORK = None
SERVICES = []


class Service:
    """The reference album service on a free port, with a data folder of its own."""

    def __init__(self, *options):
        self.data = tempfile.mkdtemp(prefix="data.", dir=WORK)
        self.process = subprocess.Popen([ARGS.service, *options, self.data, "0"],
                                        stdout=subprocess.PIPE, text=True)
        SERVICES.append(self)
        self.port = int(self.process.stdout.readline())

    def album(self, key):
        """The stored album: its record lines and its folder."""
        folder = os.path.join(self.data, key)
        with open(os.path.join(folder, "album.txt"), encoding="utf-8") as f:
            return f.read().splitlines(), folder

    def stop(self):
        self.process.kill()
        self.process.wait()


def environment():
    env = dict(os.environ)
    env["VANDARO_USER_HIVE"] = os.path.join(WORK, "user.db")
    env["VANDARO_MACHINE_HIVE"] = os.path.join(WORK, "machine.db")
    env["XDG_CONFIG_HOME"] = os.path.join(WORK, "config")
    env["TMPDIR"] = temp_folder()
    return env


def temp_folder():
    folder = os.path.join(WORK, "tmp")
    os.makedirs(folder, exist_ok=True)
    return folder


def album_leftovers():
    """What the client left in the temporary folder (its album folders start with "Van")."""
    return [n for n in os.listdir(temp_folder()) if n.startswith("Van") or n.startswith("Blo")]


def run(*args, env=None, timeout=60):
    result = subprocess.run([ARGS.vandaro, *args], capture_output=True, text=True,
                            env=env or environment(), timeout=timeout, errors="replace")
    sys.stdout.write(f"$ vandaro {' '.join(args)}\n-> {result.returncode}\n{result.stdout}{result.stderr}")
    return result


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def sample(name):
    return os.path.join(ARGS.samples, name)


def publish_args(service, *more):
    return ["publish", "--service", "127.0.0.1", "--port", str(service.port), "--timeout", "5",
            "--upload-timeout", "20", *more]


def big_file(size=3 * 1024 * 1024):
    path = os.path.join(WORK, "big.bin")
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path


def run_in_terminal(args, on_output=None):
    """Runs the program in a pseudo-terminal; on_output(fd, everything so far) may type into
    it. Answers the exit code and everything the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(environment())
        os.execv(ARGS.vandaro, [ARGS.vandaro, *args])
    output = b""
    while True:
        ready, _, _ = select.select([fd], [], [], 60)
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
        if on_output:
            on_output(fd, output)
    _, status = os.waitpid(pid, 0)
    text = output.decode("utf-8", "replace")
    sys.stdout.write(repr(text[-1500:]) + "\n")
    return os.waitstatus_to_exitcode(status), text


# ---------------------------------------------------------------------------------------------
# Cases


def case_publish_files():
    """Plain files with their descriptions reach the service byte for byte; the album's texts
    and e-mail fields are stored; the address, key and expiry are printed."""
    service = Service("--expiry", "21")
    r = run(*publish_args(service, "--title", "Weekend <by> the sea", "--comment", "Three pictures",
                          "--to-email", "friend@example.org", "--subject", "Look",
                          "--describe", "meadow.png=Behind the camp",
                          "--file", sample("sunrise.png"), "--file", sample("meadow.png"),
                          "--file", sample("night sky.png")))
    check(r.returncode == 0, "exit 0")
    address = re.search(r"^album address: (\S+)$", r.stdout, re.M).group(1)
    key = address.rsplit("/", 1)[1]
    check(address == f"http://127.0.0.1:{service.port}/album/{key}", "the address names the album")
    check(re.search(rf"^album: key {key}, expiry 21$", r.stdout, re.M), "key and expiry printed")
    check(re.search(r"^upload: 100%", r.stderr, re.M), "the upload's progress reaches 100%")
    lines, folder = service.album(key)
    check("field\ttitle\tWeekend <by> the sea" in lines, "title stored")
    check("field\tto_email\tfriend@example.org" in lines, "e-mail field stored")
    check(any(re.match(r"file\t0001.png\t\d+\tsunrise.png\tsunrise.png: Sunrise over the bay ", l)
              for l in lines), "descript.ion entry of the first file")
    check(any(re.match(r"file\t0002.png\t\d+\tmeadow.png\tBehind the camp$", l) for l in lines),
          "the description given on the command line")
    with open(sample("night sky.png"), "rb") as a, open(os.path.join(folder, "files", "0003.png"), "rb") as b:
        check(a.read() == b.read(), "the third file stored byte for byte")
    check(album_leftovers() == [], "no temporary album left")
    service.stop()


def case_json_result():
    """--json prints one object and nothing else on standard output: address, key, expiry,
    every picture and file with its status, the skipped ones with their reasons."""
    service = Service("--expiry", "5")
    junk = os.path.join(WORK, "notes.txt")
    with open(junk, "w") as f:
        f.write("not a picture\n")
    r = run(*publish_args(service, "--json", "--title", "T", "--file", sample("meadow.png"), junk,
                          os.path.join(WORK, "missing.jpg")))
    result = json.loads(r.stdout)
    check(r.returncode == 1, "skipped pictures make exit 1")
    check(result["exit"] == 1, "the exit code is in the object")
    check(result["expiry"] == 5 and len(result["key"]) > 0, "expiry and key")
    check(result["address"].endswith("/album/" + result["key"]), "address")
    check(result["files"] == [sample("meadow.png")], "the file")
    reasons = {s["path"]: s["reason"] for s in result["skipped"]}
    check(reasons[junk] == "no plug-in can read it as a picture", "why the text file is skipped")
    check(reasons[os.path.join(WORK, "missing.jpg")] == "no such file", "why the missing file is skipped")
    lines, _ = service.album(result["key"])
    check(sum(l.startswith("file\t") for l in lines) == 1, "one file stored")
    service.stop()


def case_login_refused():
    """A refused login exits 3 with the service's message, its control characters visible."""
    service = Service("--refuse", "No albums today \x1b]0;owned\x07\x1b[2J")
    r = run(*publish_args(service, "--file", sample("meadow.png")))
    check(r.returncode == 3, "exit 3")
    check("login refused: No albums today \\x1b]0;owned\\x07\\x1b[2J" in r.stderr, "message shown visibly")
    check("\x1b" not in r.stderr and "\x07" not in r.stderr, "no escape reaches the terminal")
    service.stop()


def case_unreachable():
    """A service that does not listen: exit 3, saying it could not be reached."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    r = run("publish", "--service", "127.0.0.1", "--port", str(port), "--timeout", "3",
            "--file", sample("meadow.png"))
    check(r.returncode == 3, "exit 3")
    check(re.search(rf"login to 127.0.0.1:{port}: ", r.stderr), "says which service failed")


def case_limits_and_refusal():
    """The service's file limit is honoured (the rest named and skipped, exit 1); an album the
    service refuses exits 4 with its message."""
    service = Service("--max-files", "2")
    r = run(*publish_args(service, "--file", sample("sunrise.png"), "--file", sample("meadow.png"),
                          "--file", sample("night sky.png")))
    check(r.returncode == 1, "exit 1 when a file is left out")
    check("skipping " + sample("night sky.png") + ": the service takes at most 2 files per album"
          in r.stderr, "the skipped file and why")
    key = re.search(r"^album: key (\S+),", r.stdout, re.M).group(1)
    lines, _ = service.album(key)
    check(sum(l.startswith("file\t") for l in lines) == 2, "two files stored")
    service.stop()

    service = Service("--max-body", "2000")
    r = run(*publish_args(service, "--file", sample("meadow.png")))
    check(r.returncode == 4, "exit 4 when the service refuses the album")
    check("upload: the service refused the album: " in r.stderr, "the service's message")
    check(album_leftovers() == [], "no temporary album left")
    service.stop()


def case_configuration():
    """The configuration file names the service and the album's fields; options win."""
    service = Service()
    os.makedirs(os.path.join(WORK, "config", "vandaro"))
    with open(os.path.join(WORK, "config", "vandaro", "config.toml"), "w") as f:
        f.write(f'[service]\nhost = "127.0.0.1"\nport = {service.port}\ntimeout = 5\n'
                '[album]\nstyle = "from-config"\n[email]\nfrom_email = "config@example.org"\n'
                'to_email = "to@example.org"\n')
    r = run("publish", "--json", "--style", "from-option", "--file", sample("meadow.png"))
    check(r.returncode == 0, "exit 0 with the service from the file")
    lines, _ = service.album(json.loads(r.stdout)["key"])
    check("field\tstyle\tfrom-option" in lines, "the option wins over the file")
    check("field\tfrom_email\tconfig@example.org" in lines, "the file's e-mail field")
    service.stop()

    with open(os.path.join(WORK, "config", "vandaro", "config.toml"), "w") as f:
        f.write('[service]\nport = "eighty"\n')
    r = run("publish", "--service", "127.0.0.1", "--file", sample("meadow.png"))
    check(r.returncode == 2, "a wrong configuration is a usage error")
    check("service.port must be a whole number" in r.stderr, "names the key")
    with open(os.path.join(WORK, "config", "vandaro", "config.toml"), "w") as f:
        f.write('[service\n')
    r = run("publish", "--service", "127.0.0.1", "--file", sample("meadow.png"))
    check(r.returncode == 2 and "line 1" in r.stderr, "a file that does not parse: its line")
    r = run("--config", os.path.join(WORK, "none.toml"), "plugins")
    check(r.returncode == 2 and "does not exist" in r.stderr, "a named file that is missing")


def case_usage():
    """Usage errors exit 2; --dry-run stops after the check, before any login."""
    for args in (["publish", "--rotate", "45", "x.jpg"], ["publish", "--port", "0", "x.jpg"],
                 ["check", "--quarantine=maybe", "x.jpg"], ["nosuchcommand"], []):
        r = run(*args)
        check(r.returncode == 2, f"exit 2 for {args}")
    r = run("publish", "--service", "127.0.0.1", "--port", "1", "--dry-run", "--file",
            sample("meadow.png"))
    check(r.returncode == 0 and "file " + sample("meadow.png") in r.stdout, "dry run lists the file")
    check("login" not in r.stdout, "no login in a dry run")


def case_stop_during_upload():
    """Ctrl-C while the album is sent: the upload is aborted, the temporary album removed, exit
    130."""
    service = Service()
    process = subprocess.Popen([ARGS.vandaro, *publish_args(service, "--bwlimit", "1M", "--file", big_file())],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=environment())
    # Plain progress lines on a pipe: wait for the upload to be under way.
    seen = ""
    while "upload: " not in seen:
        line = process.stderr.readline()
        check(line, "the upload started")
        seen += line
    check(album_leftovers() != [], "the album is in the temporary folder while it is sent")
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=30)
    sys.stdout.write(seen + out + err)
    check(process.returncode == 130, "exit 130")
    check("stopped" in err, "says it stopped")
    check(album_leftovers() == [], "no temporary album left")
    check(not any(os.path.exists(os.path.join(service.data, e, "album.txt"))
                  for e in os.listdir(service.data)), "the service stored no album")
    service.stop()


def case_terminal_progress():
    """On a terminal the upload bar is redrawn in place on one line (the upload paced so that
    the bar is seen part way)."""
    service = Service()
    code, text = run_in_terminal(publish_args(service, "--bwlimit", "400k", "--file", big_file(400 * 1024)))
    check(code == 0, "exit 0")
    redraws = text.count("\r\x1b[K")
    check(redraws >= 3, "the progress line is redrawn in place")
    check(re.search(r"upload: 100% \[#{20}\] ", text), "the full bar")
    check(re.search(r"upload: \d+% \[#*\.+\] [\d.]+ kB of ", text), "a bar part way with the bytes sent")
    # The redrawn line is one terminal line: no line feed between two redraws of the bar.
    between = text[text.index("upload: "):text.rindex("upload: ")]
    check("\n" not in between, "every redraw stays on the same line")
    service.stop()


def case_plugins_quarantined_module():
    """A decoder that faults and asks to be disabled for good shows as quarantined in the next
    run's listing. When the user answers yes to the quarantine question, the file is blamed
    instead: it goes into the quarantine, its decoder stays enabled, and the file can be taken
    out again."""
    folder = os.path.join(WORK, "plugins")
    os.makedirs(folder)
    for module in ("ID_Alpha.tpi", "ID_Beta.tpi"):
        shutil.copy(os.path.join(ARGS.test_modules, module), folder)
    alp = os.path.join(WORK, "broken.alp")
    with open(alp, "w") as f:
        f.write("fault:alpha:open:null\n")
    bet = os.path.join(WORK, "broken.bet")
    with open(bet, "w") as f:
        f.write("fault:beta:open:null\n")
    env = environment()
    env["TPI_TEST_GRADE_alpha"] = "2"
    env["TPI_TEST_GRADE_beta"] = "2"

    def states():
        r = run("plugins", "--json", "--plugin-folder", folder, env=env)
        listing = json.loads(r.stdout)
        return {m["file"]: m for m in listing["modules"] if m["kind"] == "decoder"}, listing

    modules, listing = states()
    check(modules["ID_Alpha.tpi"]["state"] == "enabled", "the test decoder is listed enabled")
    check(modules["ID_Alpha.tpi"]["formats"] == ["TST"], "its formats")
    check(modules["ID_Alpha.tpi"]["name"] == "Test decoder alpha", "its name")
    check(any(m["file"] == "IDE_Standard.tpi" and m["kind"] == "encoder" for m in listing["modules"]),
          "the standard encoder is listed")

    r = run("check", "--quarantine=no", "--plugin-folder", folder, alp, env=env)
    check(r.returncode == 1 and "broken.alp: no" in r.stdout, "the faulting picture cannot be read")
    modules, listing = states()
    check(modules["ID_Alpha.tpi"]["state"] == "quarantined", "disabled for good after its fault")
    check(listing["quarantine"] == [], "the answer no leaves the file out of the quarantine")
    r = run("plugins", "--plugin-folder", folder, env=env)
    check(re.search(r"decoder\s+ID_Alpha.tpi\s+quarantined", r.stdout), "the plain listing says so")

    r = run("check", "--quarantine=yes", "--plugin-folder", folder, bet, env=env)
    check(r.returncode == 1, "the second faulting picture cannot be read")
    modules, listing = states()
    check(modules["ID_Beta.tpi"]["state"] == "enabled", "the decoder of a quarantined file stays")
    check(listing["quarantine"] == [bet], "the file is in the quarantine")
    r = run("check", "--plugin-folder", folder, bet, env=env)
    check("broken.bet: no, in the quarantine" in r.stdout, "check says why")

    r = run("quarantine", env=env)
    check(r.stdout.splitlines() == [bet], "quarantine lists the file")
    r = run("quarantine", "--remove", bet, env=env)
    check(r.returncode == 0, "removed")
    r = run("quarantine", "--remove", bet, env=env)
    check(r.returncode == 1 and "not in the quarantine" in r.stderr, "a second removal fails")
    check(run("quarantine", env=env).stdout == "", "the quarantine is empty")


def case_check_files():
    """check names the decoder for what it can read and the reason for the rest."""
    junk = os.path.join(WORK, "notes.txt")
    with open(junk, "w") as f:
        f.write("text\n")
    os.makedirs(os.path.join(WORK, "folder"))
    r = run("check", junk, os.path.join(WORK, "missing.png"))
    check(r.returncode == 1, "exit 1 when some cannot be read")
    check(f"{junk}: no, no plug-in can read it as a picture" in r.stdout, "the text file")
    check(os.path.join(WORK, "missing.png") + ": no, no such file" in r.stdout, "the missing file")
    odd = os.path.join(WORK, "folder", "we\x1b[2Jird\u202egpj.png")
    with open(odd, "w") as f:
        f.write("x")
    r = run("check", os.path.join(WORK, "folder"))
    check("we\\x1b[2Jird\\u202egpj.png: no" in r.stdout, "a hostile file name is shown visibly")
    check("\x1b" not in r.stdout and "\u202e" not in r.stdout, "nothing raw reaches the terminal")
    r = run("check", "--debug", junk)
    check(re.search(r"^PIM: ", r.stderr, re.M), "--debug sends the library's trace lines to stderr")
    check("PIM: " not in run("check", junk).stderr, "without --debug no trace lines")


def case_filter_usage():
    """filter --list names every filter with its parameters; wrong names, parameters and
    outputs are usage errors; a picture no decoder reads exits 1 and writes nothing."""
    r = run("filter", "--list")
    check(r.returncode == 0, "the list")
    for name, code, parameter in (("hsl", 1, "lightness=0"), ("gaussian-blur", 10, "radius=5"),
                                  ("resample", 7, "method=5"), ("add-noise", 30, "seed=1"),
                                  ("convolve", 4, "kernel=(none)")):
        check(re.search(rf"^{name}\s+{code}\s.*{re.escape(parameter)}", r.stdout, re.M), f"{name} listed")
    check(re.search(r"^scale\s", r.stdout, re.M), "scale listed")
    junk = os.path.join(WORK, "notes.txt")
    with open(junk, "w") as f:
        f.write("text\n")
    out = os.path.join(WORK, "out.png")
    for args, code, said in ((["nosuch", junk, out], 2, "no such filter"),
                             (["gaussian-blur", "size=3", junk, out], 2, "has no parameter size"),
                             (["gaussian-blur", "radius=three", junk, out], 2, "radius=three"),
                             (["convolve", junk, out], 2, "needs kernel"),
                             (["convolve", "kernel=1,2,3", junk, out], 2, "square number"),
                             (["gaussian-blur", junk, os.path.join(WORK, "out.gif")], 2, ".jpg, .png or .bmp"),
                             (["scale", "--size", "big", junk, out], 2, "--size"),
                             (["gaussian-blur", junk, out], 1, "cannot read the picture")):
        r = run("filter", *args)
        check(r.returncode == code and said in r.stderr, f"{args}: exit {code}, {said}")
    check(not os.path.exists(out), "nothing written")


# ---------------------------------------------------------------------------------------------
# Cases with real photographs (VANDARO_PHOTOS; skipped without them)

SKIPPED = 77


def photos():
    folder = os.environ.get("VANDARO_PHOTOS", "")
    if not os.path.isfile(os.path.join(folder, "MANIFEST.tsv")):
        print("skipped: no photos laid out (VANDARO_PHOTOS)")
        sys.exit(SKIPPED)
    return folder


def jpeg_size(path):
    """Width and height from a JPEG's first SOF marker."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"\xff\xd8", f"{path} is a JPEG")
    at = 2
    while at < len(data):
        marker, length = data[at + 1], int.from_bytes(data[at + 2:at + 4], "big")
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return int.from_bytes(data[at + 7:at + 9], "big"), int.from_bytes(data[at + 5:at + 7], "big")
        at += 2 + length
    raise AssertionError(f"{path}: no frame header")


def case_publish_photos():
    """Real photos from a folder, converted on two threads, reach the album as JPEGs of the
    service's size; a picture that cannot be read is named with the reason and the others are
    published (exit 1)."""
    folder = os.path.join(WORK, "trip")
    os.makedirs(os.path.join(folder, "day 2"))
    source = photos()
    shutil.copy(os.path.join(source, "p01-dogs.jpg"), folder)
    shutil.copy(os.path.join(source, "p03-creek.jpg"), os.path.join(folder, "day 2"))
    shutil.copy(os.path.join(source, "p07-flower.jpg"), os.path.join(folder, "day 2"))
    with open(os.path.join(source, "p02-autumn.jpg"), "rb") as f:
        head = f.read(3000)
    with open(os.path.join(folder, "cut.jpg"), "wb") as f:
        f.write(head)  # the headers of a photo and nothing of its picture
    with open(os.path.join(folder, "descript.ion"), "w") as f:
        f.write("p01-dogs.jpg Two friends on the beach\n")
    service = Service("--max-width", "800", "--max-height", "600", "--quality", "80")
    r = run(*publish_args(service, "--json", "-j", "2", "--title", "Trip", folder))
    result = json.loads(r.stdout)
    check(r.returncode == 1 and result["exit"] == 1, "exit 1: one picture failed")
    statuses = {os.path.relpath(p["path"], folder): p["result"] for p in result["pictures"]}
    check(list(statuses) == ["cut.jpg", "day 2/p03-creek.jpg", "day 2/p07-flower.jpg", "p01-dogs.jpg"],
          "the folder taken recursively in name order, descript.ion left out")
    check(statuses["cut.jpg"] == "cannot read the picture", "the unreadable picture and why")
    check(all(v == "done" for k, v in statuses.items() if k != "cut.jpg"), "the others are done")
    check(f"{os.path.join(folder, 'cut.jpg')}: cannot read the picture" in r.stderr, "named on stderr")
    lines, stored = service.album(result["key"])
    files = [l.split("\t") for l in lines if l.startswith("file\t")]
    check([f[4] for f in files] == ["p03-creek.jpg", "p07-flower.jpg",
                                    "p01-dogs.jpg: Two friends on the beach"],
          "three pictures stored in order, described by name or by descript.ion")
    for f in files:
        w, h = jpeg_size(os.path.join(stored, "files", f[1]))
        check(w <= 800 and h <= 600 and (w == 800 or h == 600), f"{f[4]} fits 800x600: {w}x{h}")
    check(album_leftovers() == [], "no temporary album left")


def case_stop_during_conversion():
    """Ctrl-C typed on the terminal while pictures are converted: the conversion stops, nothing
    is uploaded, no temporary file is left, exit 130."""
    source = photos()
    folder = os.path.join(WORK, "many")
    os.makedirs(folder)
    names = sorted(n for n in os.listdir(source) if n.endswith(".jpg"))
    for i in range(40):
        shutil.copy(os.path.join(source, names[i % len(names)]), os.path.join(folder, f"{i:03d}.jpg"))
    service = Service()
    typed = []

    def type_ctrl_c(fd, output):
        if not typed and b"pictures 2/40" in output:
            os.write(fd, b"\x03")  # Ctrl-C: the terminal sends SIGINT to the program
            typed.append(True)

    code, text = run_in_terminal(publish_args(service, "-j", "1", folder), type_ctrl_c)
    check(typed, "the conversion was under way")
    check(code == 130, "exit 130")
    check("stopped; nothing was left in the temporary folder" in text, "says it stopped")
    check("upload:" not in text, "nothing was uploaded")
    check(os.listdir(temp_folder()) == [], "the temporary folder is empty")
    check(not any(os.path.exists(os.path.join(service.data, e, "album.txt"))
                  for e in os.listdir(service.data)), "the service has no album")


def case_convert_equals_album():
    """convert writes the bytes the album carries for the same picture, box and quality; a
    picture that cannot be read leaves no file and exits 1."""
    source = os.path.join(photos(), "p06-dune.jpg")
    service = Service("--max-width", "640", "--max-height", "480", "--quality", "77")
    r = run(*publish_args(service, "--json", "--rotate", "90", source))
    result = json.loads(r.stdout)
    check(r.returncode == 0, "published")
    lines, stored = service.album(result["key"])
    name = [l.split("\t")[1] for l in lines if l.startswith("file\t")][0]
    out = os.path.join(WORK, "out")
    cut = os.path.join(WORK, "cut.jpg")
    with open(source, "rb") as f, open(cut, "wb") as g:
        g.write(f.read(3000))
    r = run("convert", "-j", "2", "--box", "640x480", "--quality", "77", "--rotate", "90", "-o", out,
            source, cut)
    check(r.returncode == 1, "exit 1: one picture failed")
    with open(os.path.join(out, "p06-dune.jpg"), "rb") as a, open(os.path.join(stored, "files", name), "rb") as b:
        check(a.read() == b.read(), "the same bytes as the album's picture")
    check(not os.path.exists(os.path.join(out, "cut.jpg")), "no file for the unreadable picture")
    check(f"{cut}: cannot read the picture" in r.stderr, "named with the reason")
    w, h = jpeg_size(os.path.join(out, "p06-dune.jpg"))
    check(h == 480 or w == 640, f"fits the box after the quarter turn: {w}x{h}")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global ARGS, WORK
    parser = argparse.ArgumentParser()
    parser.add_argument("--vandaro", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--test-modules", required=True)
    parser.add_argument("case", choices=sorted(CASES))
    ARGS = parser.parse_args()
    WORK = tempfile.mkdtemp(prefix="vandaro-cli-test.")
    try:
        CASES[ARGS.case]()
    finally:
        for service in SERVICES:
            service.stop()
        shutil.rmtree(WORK, ignore_errors=True)
    print(f"{ARGS.case}: passed")


if __name__ == "__main__":
    main()
