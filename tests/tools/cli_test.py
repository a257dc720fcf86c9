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
import struct
import subprocess
import sys
import tempfile
import threading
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


def run(*args, env=None, timeout=60, cwd=None):
    result = subprocess.run([ARGS.vandaro, *args], capture_output=True, text=True,
                            env=env or environment(), timeout=timeout, errors="replace", cwd=cwd)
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


class LoginProxy:
    """Stands between the program and the service for the login: when the login request
    arrives (after the program has checked its pictures), on_login() runs, then the request
    goes on to the service and its reply back. The upload goes to the service itself."""

    def __init__(self, service, on_login):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.serve, args=(service, on_login), daemon=True)
        self.thread.start()

    def serve(self, service, on_login):
        connection, _ = self.listener.accept()
        with connection, socket.create_connection(("127.0.0.1", service.port)) as upstream:
            request = b""
            while not request.endswith(b"\n"):
                chunk = connection.recv(4096)
                if not chunk:
                    return
                request += chunk
            on_login()
            upstream.sendall(request)
            while True:
                chunk = upstream.recv(4096)
                if not chunk:
                    break
                connection.sendall(chunk)
        self.listener.close()


def spoil(path):
    """Cuts a picture file to its first 100 bytes: its header, no picture."""
    with open(path, "rb") as f:
        head = f.read(100)
    with open(path, "wb") as f:
        f.write(head)


def sample_folder(names, name="album"):
    """A folder with copies of the sample pictures named, as 1-NAME, 2-NAME, ... (name order)."""
    folder = os.path.join(WORK, name)
    os.makedirs(folder)
    copies = []
    for i, n in enumerate(names, 1):
        copies.append(os.path.join(folder, f"{i}-{n}"))
        shutil.copy(sample(n), copies[-1])
    return folder, copies


def stored_files(service, key):
    lines, folder = service.album(key)
    return [l.split("\t") for l in lines if l.startswith("file\t")], folder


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


def start_big_upload(service):
    """Starts publishing a 3 MB file at 1 MB/s; answers the process and its standard error up
    to the first progress line of the upload (plain lines on a pipe)."""
    process = subprocess.Popen([ARGS.vandaro, *publish_args(service, "--bwlimit", "1M", "--file", big_file())],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=environment())
    seen = ""
    while "upload: " not in seen:
        line = process.stderr.readline()
        check(line, "the upload started")
        seen += line
    return process, seen


def case_stop_during_upload():
    """Ctrl-C while the album is sent: the upload is aborted, the temporary album removed, exit
    130."""
    service = Service()
    process, seen = start_big_upload(service)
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
                             (["scale", "--mode", "9", "--size", "10x10", sample("meadow.png"), out], 2, "--mode"),
                             (["scale", "--mode", "-1", "--size", "10x10", sample("meadow.png"), out], 2, "--mode"),
                             (["gaussian-blur", junk, out], 1, "cannot read the picture")):
        r = run("filter", *args)
        check(r.returncode == code and said in r.stderr, f"{args}: exit {code}, {said}")
    check(not os.path.exists(out), "nothing written")


def case_empty_album():
    """An album with nothing in it is never sent: no picture or file given, every one refused
    by the check, or every one failing its conversion; each exits 1 with the reasons."""
    service = Service()
    r = run(*publish_args(service, "--title", "Nothing"))
    check(r.returncode == 1 and "nothing to publish" in r.stderr, "none given: exit 1, said")
    junk = os.path.join(WORK, "notes.txt")
    with open(junk, "w") as f:
        f.write("not a picture\n")
    r = run(*publish_args(service, "--title", "All bad", junk, os.path.join(WORK, "missing.png")))
    check(r.returncode == 1, "every picture refused: exit 1")
    check("no plug-in can read it as a picture" in r.stderr and "no such file" in r.stderr, "the reasons")
    folder, copies = sample_folder(["sunrise.png", "meadow.png"])
    proxy = LoginProxy(service, lambda: [spoil(c) for c in copies])
    r = run("publish", "--service", "127.0.0.1", "--port", str(proxy.port), "--timeout", "5",
            "--title", "Spoilt", folder)
    check(r.returncode == 1, "every conversion failed: exit 1")
    check("nothing to publish" in r.stderr and "cannot read the picture" in r.stderr, "the reasons")
    check("upload:" not in r.stderr, "nothing was sent")
    check(not any(os.path.exists(os.path.join(service.data, e, "album.txt"))
                  for e in os.listdir(service.data)), "the service stored no album")
    check(album_leftovers() == [], "no temporary album left")


def case_limit_counts_converted():
    """The service's file limit counts the pictures converted: a picture that fails leaves its
    place to the next one, and what the limit leaves out is named."""
    service = Service("--max-files", "2")
    folder, copies = sample_folder(["sunrise.png", "meadow.png", "night sky.png", "meadow.png"])
    proxy = LoginProxy(service, lambda: spoil(copies[0]))  # fails after the check
    r = run("publish", "--json", "--service", "127.0.0.1", "--port", str(proxy.port), "--timeout", "5",
            folder)
    result = json.loads(r.stdout)
    check(r.returncode == 1, "exit 1")
    files, _ = stored_files(service, result["key"])
    check([f[4] for f in files] == ["2-meadow.png", "3-night sky.png"], "the two good pictures stored")
    check({p["path"]: p["result"] for p in result["pictures"]} ==
          {copies[0]: "cannot read the picture", copies[1]: "done", copies[2]: "done"}, "what was tried")
    check(result["skipped"] == [{"path": copies[3], "reason": "the service takes at most 2 files per album"}],
          "the picture beyond the limit is named")


def case_summary_after_run():
    """After the run one line says what was published and what failed; the pictures' progress
    line does not call a run with failures done in full."""
    service = Service()
    folder, copies = sample_folder(["sunrise.png", "meadow.png", "night sky.png"])
    proxy = LoginProxy(service, lambda: spoil(copies[1]))
    r = run("publish", "--service", "127.0.0.1", "--port", str(proxy.port), "--timeout", "5",
            "--file", sample("meadow.png"), folder, os.path.join(WORK, "missing.png"))
    check(r.returncode == 1, "exit 1")
    check(r.stdout.splitlines()[-1] == "2 pictures and 1 file published, 1 failed, 1 skipped (see above)",
          "the summary is the last line")
    check(re.search(r"^pictures 2/3 done, 1 failed, in [\d.]+ s$", r.stderr, re.M), "the progress line's end")
    check(not re.search(r"3/3.*done", r.stderr), "no line claims every picture done")
    service2 = Service()
    r = run(*publish_args(service2, sample("meadow.png")))
    check(r.stdout.splitlines()[-1] == "1 picture and 0 files published", "a run without failures")


def case_json_escapes():
    """--json escapes what the text output makes visible: bidirectional controls and C1 codes
    in file names and plug-in folders never reach the output raw."""
    service = Service()
    odd = os.path.join(WORK, "evil\u202egnp.png")
    shutil.copy(sample("meadow.png"), odd)
    c1 = os.path.join(WORK, "next\u0085line\u2066.png")
    shutil.copy(sample("sunrise.png"), c1)
    r = run(*publish_args(service, "--json", "--file", odd, c1))
    check(r.returncode == 0, "published")
    for raw in ("\u202e", "\u0085", "\u2066"):
        check(raw not in r.stdout, f"no raw U+{ord(raw):04X}")
    check("evil\\u202egnp.png" in r.stdout and "next\\u0085line\\u2066.png" in r.stdout, "escaped")
    result = json.loads(r.stdout)
    check(result["files"] == [odd] and result["pictures"][0]["path"] == c1, "a JSON reader reads them back")
    folder = os.path.join(WORK, "plug\u202eins")
    os.makedirs(folder)
    r = run("plugins", "--json", "--plugin-folder", folder)
    check("\u202e" not in r.stdout and "plug\\u202eins" in r.stdout, "plugins --json escapes too")
    check(folder in json.loads(r.stdout)["folders"], "the folder reads back")


def case_second_stop_cleans_up():
    """A second Ctrl-C while the first stop cleans up does not cut the clean-up short: exit
    130, no temporary album left."""
    service = Service()
    process, seen = start_big_upload(service)
    process.send_signal(signal.SIGINT)
    time.sleep(0.02)
    process.send_signal(signal.SIGINT)
    out, err = process.communicate(timeout=30)
    sys.stdout.write(seen + out + err)
    check(process.returncode == 130, "exit 130")
    check(album_leftovers() == [], "no temporary album left")


def case_config_and_name_warnings():
    """Keys of the configuration file that the program does not know, and --rotate or
    --describe names that are no picture or file of the album, are warned about."""
    os.makedirs(os.path.join(WORK, "config", "vandaro"))
    config = os.path.join(WORK, "config", "vandaro", "config.toml")
    with open(config, "w") as f:
        f.write('[service]\nhost = "127.0.0.1"\nhots = "typo"\n[publish]\nthreads = 2\n[albm]\nstyle = "x"\n')
    r = run("publish", "--dry-run", "--rotate", "nosuch.png=90", "--rotate", "meadow.png=90",
            "--describe", "other.png=Text", sample("meadow.png"))
    check(r.returncode == 0, "warnings only: exit 0")
    check(f"the configuration file {config} line 3: the key service.hots" in r.stderr, "the unknown key")
    check(f"the configuration file {config} line 6: the section [albm]" in r.stderr, "the unknown section")
    check("--rotate nosuch.png=...: no picture or file of the album is named so" in r.stderr, "--rotate")
    check("--describe other.png=...: no picture or file of the album is named so" in r.stderr, "--describe")
    check("meadow.png=..." not in r.stderr, "a name that matches is not warned about")


def case_box_and_quality():
    """publish --box and --quality make the pictures smaller or coarser than the service
    takes, never larger or finer."""
    service = Service("--max-width", "200", "--max-height", "150", "--quality", "80")
    for box, quality, size, table in (("100x100", "50", (100, 67), 16), ("300x300", "95", (200, 133), 6)):
        r = run(*publish_args(service, "--json", "--box", box, "--quality", quality, sample("meadow.png")))
        check(r.returncode == 0, f"--box {box} --quality {quality}")
        files, folder = stored_files(service, json.loads(r.stdout)["key"])
        stored = os.path.join(folder, "files", files[0][1])
        check(jpeg_size(stored) == size, f"fitted into {size}: {jpeg_size(stored)}")
        check(jpeg_luma_dc_step(stored) == table, f"quality {quality}: quantiser step {table}")
    check("the service takes at most 200x150" in r.stderr and "the service takes at most 80" in r.stderr,
          "what the service allows is said")
    r = run(*publish_args(service, "--box", "big", sample("meadow.png")))
    check(r.returncode == 2 and "--box big: give WIDTHxHEIGHT" in r.stderr, "a wrong box is a usage error")


def case_quiet():
    """--quiet prints the result and the errors only."""
    service = Service()
    r = run(*publish_args(service, "-q", sample("meadow.png")))
    check(r.returncode == 0 and re.fullmatch(r"album address: \S+\n", r.stdout), "only the address")
    check(r.stderr == "", "no progress")
    r = run(*publish_args(service, "--quiet", sample("meadow.png"), os.path.join(WORK, "missing.png")))
    check(r.returncode == 1 and "no such file" in r.stderr, "the errors still")
    check(re.fullmatch(r"album address: \S+\n", r.stdout), "and the address")


def case_repeated_options():
    """A single-valued option given twice takes the last value (as an alias then a command
    line change it); options that collect values keep every one."""
    service = Service()
    r = run("publish", "--service", "nowhere.invalid", "--service", "127.0.0.1", "--port", "1",
            "--port", str(service.port), "--timeout", "9", "--timeout", "5", "--json",
            "--file", sample("meadow.png"), "--file", sample("sunrise.png"))
    check(r.returncode == 0, "the last --service and --port are used")
    check(len(json.loads(r.stdout)["files"]) == 2, "both --file values kept")
    out = os.path.join(WORK, "out")
    r = run("convert", "--box", "10x10", "--box", "36x24", "-o", out, sample("meadow.png"))
    check(r.returncode == 0 and jpeg_size(os.path.join(out, "meadow.jpg")) == (36, 24), "the last --box")


def case_damaged_pictures_agree():
    """check and convert agree on every file of a damaged set: what check calls a picture
    converts, and what it refuses (with the reason) does not."""
    out = os.path.join(WORK, "out")
    r = run("convert", "--quality", "95", "-o", out, sample("meadow.png"))
    check(r.returncode == 0, "a JPEG to damage")
    with open(os.path.join(out, "meadow.jpg"), "rb") as f:
        jpeg = f.read()
    with open(sample("sunrise.png"), "rb") as f:
        png = f.read()
    folder = os.path.join(WORK, "damaged")
    os.makedirs(folder)
    middle = len(jpeg) // 2
    damaged = {"cut-3000.jpg": jpeg[:3000], "cut-half.jpg": jpeg[:middle], "cut-end.jpg": jpeg[:-2],
               "zeroed.jpg": jpeg[:middle] + bytes(200) + jpeg[middle + 200:],
               "cut-half.png": png[:len(png) // 2], "cut-head.png": png[:60], "empty.jpg": b"",
               "whole.jpg": jpeg}
    for name, data in damaged.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    r = run("check", folder)
    said = dict(re.findall(r"^.*/([^/]+): (yes|no)", r.stdout, re.M))
    check(set(said) == set(damaged), "every file checked")
    check(said["whole.jpg"] == "yes" and said["cut-3000.jpg"] == "no", "a whole picture and a cut one")
    check("cut-3000.jpg: no, its picture cannot be decoded (the file is damaged or cut short)" in r.stdout,
          "the reason")
    r = run("convert", "-o", os.path.join(WORK, "converted"), folder)
    converted = {n[:-4] for n in os.listdir(os.path.join(WORK, "converted"))}
    for name, answer in said.items():
        check((answer == "yes") == (name[:-4] in converted), f"{name}: check said {answer}")


def case_dry_run_json():
    """publish --dry-run --json says what would be done with each picture: converted, by which
    decoder, to which size."""
    r = run("publish", "--service", "127.0.0.1", "--dry-run", "--json", "--box", "180x180",
            "--rotate", "sunrise.png=90", sample("meadow.png"), sample("sunrise.png"))
    result = json.loads(r.stdout)
    check(r.returncode == 0, "exit 0")
    meadow, sunrise = result["pictures"]
    check(meadow["result"] == "would convert" and "IDE_Standard.tpi" in meadow["decoder"], "converted, by whom")
    check(meadow["size"] == [180, 120] and sunrise["size"] == [120, 180], "the fitted sizes, turned")
    check("status" not in meadow, "no conversion status for what was not done")


def case_file_only_under_files():
    """A plain file given with --file inside a folder of pictures is added as a file and not
    also refused as a picture."""
    service = Service()
    folder, _ = sample_folder(["meadow.png"])
    notes = os.path.join(folder, "notes.txt")
    with open(notes, "w") as f:
        f.write("what we saw\n")
    r = run(*publish_args(service, "--json", "--file", notes, folder))
    result = json.loads(r.stdout)
    check(r.returncode == 0, "exit 0")
    check(result["files"] == [notes] and result["skipped"] == [], "under files only")


def case_quarantine_relative_path():
    """A file quarantined by a relative name is stored by its absolute path and recognised
    from any folder and by any spelling of its path."""
    folder = os.path.join(WORK, "plugins")
    os.makedirs(folder)
    shutil.copy(os.path.join(ARGS.test_modules, "ID_Beta.tpi"), folder)
    pictures = os.path.join(WORK, "pictures")
    os.makedirs(pictures)
    bet = os.path.join(pictures, "crash.bet")
    with open(bet, "w") as f:
        f.write("fault:beta:open:null\n")
    env = environment()
    env["TPI_TEST_GRADE_beta"] = "2"
    r = run("check", "--quarantine=yes", "--plugin-folder", folder, "crash.bet", env=env, cwd=pictures)
    check(r.returncode == 1, "the faulting picture cannot be read")
    check(run("quarantine", env=env).stdout.splitlines() == [bet], "stored by its absolute path")
    for name, cwd in ((bet, WORK), ("../pictures/./crash.bet", pictures), ("crash.bet", pictures)):
        r = run("check", "--plugin-folder", folder, name, env=env, cwd=cwd)
        check("crash.bet: no, in the quarantine" in r.stdout, f"{name} from {cwd}")
    r = run("quarantine", "--remove", "crash.bet", env=env, cwd=pictures)
    check(r.returncode == 0 and run("quarantine", env=env).stdout == "", "taken out by its relative name")


def case_version_manual_completion():
    """--version and the manual say the project's version; the manual has no roff faults and
    describes the options; the bash completion offers them."""
    r = run("--version")
    check(r.stdout.strip() == "vandaro " + ARGS.version, f"--version says {ARGS.version}")
    page = subprocess.run(["man", "--warnings", "--nh", "--nj", "-l", ARGS.manual], capture_output=True,
                          text=True, env=dict(os.environ, MANWIDTH="200", LC_ALL="C.UTF-8"))
    sys.stdout.write(page.stderr)
    check(page.returncode == 0 and page.stderr == "", "man --warnings says nothing")
    text = " ".join(re.sub(r".\x08", "", page.stdout).split())
    check(f"vandaro {ARGS.version}" in text, "the manual's version")
    for words in ("OUT's extension (.jpg, .png, .bmp) chooses the encoder", "-q prints only the written files",
                  "--quality Q (90)", "--box WxH"):
        check(words in text, f"the manual says {words!r}")
    def complete(*words):
        script = (f". {ARGS.completion}; COMP_WORDS=(vandaro {' '.join(words)}); "
                  f"COMP_CWORD={len(words)}; compopt() {{ :; }}; _vandaro; echo \"${{COMPREPLY[@]}}\"")
        return subprocess.run(["bash", "-c", script], capture_output=True, text=True).stdout.split()
    check("--quality" in complete("filter", "--qu"), "filter --quality completes")
    check({"--box", "--quality"} <= set(complete("publish", "--")), "publish --box and --quality complete")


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


def jpeg_luma_dc_step(path):
    """The first entry of a JPEG's first quantisation table (16 at quality 50, smaller above)."""
    with open(path, "rb") as f:
        data = f.read()
    at = data.index(b"\xff\xdb")
    return data[at + 5]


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
    check(list(statuses) == ["day 2/p03-creek.jpg", "day 2/p07-flower.jpg", "p01-dogs.jpg"],
          "the folder taken recursively in name order, descript.ion left out")
    check(all(v == "done" for v in statuses.values()), "the pictures are done")
    cut_reason = "its picture cannot be decoded (the file is damaged or cut short)"
    check(result["skipped"] == [{"path": os.path.join(folder, "cut.jpg"), "reason": cut_reason}],
          "the cut picture is refused by the check, with the reason")
    check(f"skipping {os.path.join(folder, 'cut.jpg')}: {cut_reason}" in r.stderr, "named on stderr")
    lines, stored = service.album(result["key"])
    files = [l.split("\t") for l in lines if l.startswith("file\t")]
    check([f[4] for f in files] == ["p03-creek.jpg", "p07-flower.jpg",
                                    "p01-dogs.jpg: Two friends on the beach"],
          "three pictures stored in order, described by name or by descript.ion")
    for f in files:
        w, h = jpeg_size(os.path.join(stored, "files", f[1]))
        check(w <= 800 and h <= 600 and (w == 800 or h == 600), f"{f[4]} fits 800x600: {w}x{h}")
    check(album_leftovers() == [], "no temporary album left")


def shell_link(target):
    """A shortcut file (Shell Link binary format) whose link information names target by its
    local base path."""
    head = bytearray(76)
    struct.pack_into("<I", head, 0, 0x4C)
    head[4:20] = bytes([0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46])
    struct.pack_into("<I", head, 20, 0x02)  # HasLinkInfo
    base = target.encode() + b"\0"
    info = bytearray(0x1C) + base + b"\0"  # the base path, then an empty suffix
    struct.pack_into("<IIIIIII", info, 0, len(info), 0x1C, 1, 0, 0x1C, 0, 0x1C + len(base))
    return bytes(head + info)


def case_publish_not_files():
    """A named pipe called x.jpg, a link to it, a shortcut (.lnk) to it, a socket and a device
    given as pictures are refused at once, each named with the reason; the picture after them
    is published."""
    folder = os.path.join(WORK, "odd")
    os.makedirs(folder)
    fifo = os.path.join(folder, "x.jpg")
    os.mkfifo(fifo)
    link = os.path.join(folder, "link.jpg")
    os.symlink(fifo, link)
    shortcut = os.path.join(folder, "x.lnk")
    with open(shortcut, "wb") as f:
        f.write(shell_link(fifo))
    listening = socket.socket(socket.AF_UNIX)
    sock = os.path.join(folder, "socket.jpg")
    listening.bind(sock)
    device = os.path.join(folder, "zero.jpg")
    os.symlink("/dev/zero", device)
    service = Service()
    # Opening the pipe waited for a writer for ever: the run's time-out ends it.
    r = run(*publish_args(service, "--json", fifo, link, shortcut, sock, device, sample("meadow.png")),
            timeout=30)
    listening.close()
    result = json.loads(r.stdout)
    check(r.returncode == 1, "exit 1: pictures were refused")
    reasons = {s["path"]: s["reason"] for s in result["skipped"]}
    for path in (fifo, link, sock, device):
        check(reasons.get(path) == "not a regular file", f"{path} refused as no regular file")
    check(reasons.get(shortcut) == "no plug-in can read it as a picture", "the shortcut's target refused")
    check([p["result"] for p in result["pictures"]] == ["done"], "the picture after them is published")
    lines, _ = service.album(result["key"])
    check(sum(l.startswith("file\t") for l in lines) == 1, "one picture stored")
    service.stop()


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
    parser.add_argument("--manual", default="")
    parser.add_argument("--completion", default="")
    parser.add_argument("--version", default="")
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
