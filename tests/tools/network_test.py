#!/usr/bin/env python3
"""vandaro publish against services that misbehave on the network: what it says and how long it
waits, its retries and its upload pace. Same command line as cli_test.py, whose helpers it uses.

Scripted peers on loopback play the service where the reference service cannot misbehave the
way a case needs (silence, hang-ups, garbage, a byte a second, a connection cut mid-body); the
reference service stores the albums."""
import os
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test as cli  # noqa: E402
from cli_test import check, run, sample  # noqa: E402


class Peer:
    """A loopback listener that runs serve(connection, number) on a thread per connection."""

    def __init__(self, serve):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        self.serve = serve
        self.count = 0
        self.connections = []
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                c, _ = self.listener.accept()
            except OSError:
                return
            self.connections.append(c)
            number = self.count
            self.count += 1
            threading.Thread(target=self.run, args=(c, number), daemon=True).start()

    def run(self, c, number):
        try:
            self.serve(c, number)
        except OSError:
            pass

    def close(self):
        self.listener.close()
        for c in self.connections:
            try:
                c.close()
            except OSError:
                pass


def read_line(c):
    line = b""
    while not line.endswith(b"\n"):
        b = c.recv(1)
        if not b:
            break
        line += b
    return line


def relay(c, port, first=b""):
    """Passes the conversation on to 127.0.0.1:port both ways until either side closes."""
    s = socket.create_connection(("127.0.0.1", port))
    if first:
        s.sendall(first)

    def pump(a, b):
        try:
            while True:
                data = a.recv(65536)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for x in (a, b):
            try:
                x.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    t = threading.Thread(target=pump, args=(s, c), daemon=True)
    t.start()
    pump(c, s)
    t.join(10)
    s.close()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def publish(port, *more, timeout_s="30"):
    start = time.monotonic()
    r = run("publish", "--service", "127.0.0.1", "--port", str(port), "--timeout", timeout_s,
            "--upload-timeout", "20", *more, timeout=40)
    print(f"took {time.monotonic() - start:.2f} s")
    return r


def case_login_failures_in_their_own_words():
    """Each way a login goes wrong has its own words and exit 3; none says "login refused". A
    closed port and an unknown host end at once (told by the library), not after --timeout 30
    (the run's own bound of 40 s would end the case); the time taken is printed."""
    def silent(c, n):
        read_line(c)
        time.sleep(30)

    def hang_up(c, n):
        read_line(c)
        c.close()

    def garbage(c, n):
        read_line(c)
        c.sendall(b"HTTP/1.0 400 Bad Request\r\n\r\n")
        time.sleep(5)

    def trickle(c, n):
        read_line(c)
        for b in b"VDROK! 127.0.0.1 /upload 50 800 600 85 30 80\r\n":
            c.sendall(bytes([b]))
            time.sleep(1)

    for serve, timeout_s, words in ((silent, "2", "the service is not answering in time"),
                                    (trickle, "2", "the service is not answering in time"),
                                    (hang_up, "30", "the service closed the connection"),
                                    (garbage, "30", "the service did not answer as an album service")):
        peer = Peer(serve)
        r = publish(peer.port, "--file", sample("meadow.png"), timeout_s=timeout_s)
        check(r.returncode == 3, f"exit 3 ({words})")
        check(f"login to 127.0.0.1:{peer.port}: {words}" in r.stderr, words)
        check("login refused" not in r.stderr, "not a refusal")
        peer.close()

    port = free_port()
    r = publish(port, "--file", sample("meadow.png"))
    check(r.returncode == 3, "exit 3 for a closed port")
    check(f"nothing listening at 127.0.0.1:{port}" in r.stderr, "nothing listening")
    r = run("publish", "--service", "no-such-host.invalid", "--timeout", "30", "--file",
            sample("meadow.png"), timeout=40)
    check(r.returncode == 3, "exit 3 for an unknown host")
    check(re.search(r"no such host: no-such-host\.invalid|could not be looked up", r.stderr),
          "no such host")

    service = cli.Service("--refuse", "Closed for today")
    r = publish(service.port, "--file", sample("meadow.png"))
    check(r.returncode == 3 and "login refused: Closed for today" in r.stderr,
          "a real refusal is still a refusal")
    service.stop()


def case_retries():
    """A busy login is retried with growing pauses, each retry said; --retries 0 does not retry.
    An upload cut off before its body went whole is sent again and stored once; one whose body
    went whole and then lost its answer is not sent again."""
    service = cli.Service()

    # The login: "VDRTMP" twice, then the real service's answer.
    def busy_twice(c, n):
        line = read_line(c)
        if n < 2:
            c.sendall(b"VDRTMP Busy right now\r\n")
            c.close()
            return
        relay(c, service.port, line)

    peer = Peer(busy_twice)
    r = publish(peer.port, "--file", sample("meadow.png"))
    check(r.returncode == 0, "published after two retries")
    check("retry 1 of 3 in 0.5 s" in r.stderr and "retry 2 of 3 in 1.0 s" in r.stderr,
          "each retry said, the pause growing")
    check("retry 3" not in r.stderr, "no third retry")
    peer.close()
    busy = cli.Service("--busy", "Busy")
    r = publish(busy.port, "--retries", "0", "--file", sample("meadow.png"))
    check(r.returncode == 3 and "temporarily unavailable: Busy" in r.stderr and "retry" not in r.stderr,
          "--retries 0: no retry")
    busy.stop()

    # The upload: a login that names the cutting peer as the upload target.
    def login_naming(upload_port):
        def serve(c, n):
            read_line(c)
            c.sendall(f"VDROK! 127.0.0.1 /upload 50 800 600 85 30 {upload_port}\r\n".encode())
            c.close()
        return Peer(serve)

    def cut_first(c, n):
        if n == 0:
            c.recv(20000)  # the head and some of the body, then a reset
            c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            c.close()
            return
        relay(c, service.port)

    def stored():
        return [e for e in os.listdir(service.data)
                if os.path.exists(os.path.join(service.data, e, "album.txt"))]

    before = len(stored())
    upload = Peer(cut_first)
    login = login_naming(upload.port)
    # Paced, so the cut comes while most of the body is still to be sent (unpaced, the
    # loopback's buffers take it all at once and it counts as sent whole).
    r = publish(login.port, "--bwlimit", "1M", "--file", cli.big_file(600 * 1024))
    check(r.returncode == 0, "stored after a retry")
    check(re.search(r"upload: the service closed the connection \(.* sent\); retry 1 of 3", r.stderr),
          "the retry said with what had been sent")
    check(upload.count == 2, "sent twice: once cut, once whole")
    check(len(stored()) == before + 1, "one album stored")
    upload.close()
    login.close()

    def whole_then_hang_up(c, n):
        data = b""
        while b"\r\n\r\n" not in data:
            data += c.recv(65536)
        length = int(re.search(rb"Content-Length: (\d+)", data).group(1))
        body = len(data) - data.index(b"\r\n\r\n") - 4
        while body < length:
            got = c.recv(65536)
            if not got:
                break
            body += len(got)
        c.close()

    upload = Peer(whole_then_hang_up)
    login = login_naming(upload.port)
    r = publish(login.port, "--file", sample("meadow.png"))
    check(r.returncode == 4, "exit 4")
    check("upload: the service closed the connection after the whole album was sent; it is not "
          "sent again" in r.stderr, "says why it is not sent again")
    check(upload.count == 1, "sent once")
    upload.close()
    login.close()
    service.stop()


def case_bandwidth_limit():
    """--bwlimit RATE keeps the upload at or below RATE and the progress line shows the rate and
    the limit; off (the default) sends at once; a bad rate is a usage error. The time taken and
    the rate are printed (the case makes no timed claims)."""
    service = cli.Service()
    big = cli.big_file(300 * 1000)
    start = time.monotonic()
    r = run(*cli.publish_args(service, "--bwlimit", "200k", "--file", big))
    took = time.monotonic() - start
    print(f"300 kB at --bwlimit 200k: {took:.2f} s, {300 / took:.0f} kB/s overall")
    check(r.returncode == 0, "published")
    check(re.search(r"upload: \d+% .* kB of .*, [\d.]+ kB/s \(limit 200\.0 kB/s\)", r.stderr),
          "the progress line shows the rate and the limit")
    start = time.monotonic()
    r = run(*cli.publish_args(service, "--file", big))
    print(f"300 kB without a limit: {time.monotonic() - start:.2f} s")
    check(r.returncode == 0 and "limit" not in r.stderr, "no limit by default")
    for bad in ("fast", "0", "999", "5T", "2000G", "-1k"):
        r = run(*cli.publish_args(service, "--bwlimit", bad, "--file", big))
        check(r.returncode == 2 and "--bwlimit" in r.stderr, f"--bwlimit {bad} refused")
    service.stop()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}

if __name__ == "__main__":
    cli.CASES = CASES
    cli.main()
