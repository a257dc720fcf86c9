#!/usr/bin/env python3
"""A real upload among connections that try to hold the service's upload workers.

Starts vandaro-service with its defaults (32 workers, a minimum pace of 16384 bytes per 10 s,
10 s idle time-out), then N attackers from 127.0.0.1: half send an upload head declaring a
10 MB body and then nothing, reconnecting whenever they are dropped; half send such a head and
then trickle the body at 2000 bytes a second, just above the minimum pace. Once they are in
place, uploads a small album TRIES times, one after the other, and prints how long each took to
be stored (or what it was answered) while the attack goes on.

Usage: attack.py SERVICE_BINARY [N] [TRIES] [SETTLE_SECONDS]   (64, 5, 3)
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from connections import BOUNDARY, upload_album  # noqa: E402

HEAD = (f"POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
        f"Content-Length: 10000000\r\n\r\n").encode()


def head_only(port, stop, counts):
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(HEAD)
                counts["heads"] += 1
                s.settimeout(0.5)
                while not stop.is_set():
                    try:
                        if not s.recv(4096):
                            break  # dropped: again
                    except socket.timeout:
                        continue
        except OSError:
            time.sleep(0.05)


def trickling(port, stop, counts):
    while not stop.is_set():
        try:
            with socket.create_connection(("127.0.0.1", port)) as s:
                s.sendall(HEAD)
                counts["trickles"] += 1
                while not stop.is_set():
                    s.sendall(b"x" * 200)  # 2000 bytes a second
                    time.sleep(0.1)
        except OSError:
            time.sleep(0.05)


def upload(port):
    start = time.monotonic()
    reply = upload_album(port)
    took = time.monotonic() - start
    line = next((l for l in reply.split(b"\r\n") if l.startswith(b"VDR")), b"(no answer line)")
    return took, line.decode("latin-1")


def main():
    binary = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    tries = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    settle = float(sys.argv[4]) if len(sys.argv) > 4 else 3
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * n + 256)), hard))
    with tempfile.TemporaryDirectory() as data:
        service = subprocess.Popen([binary, data + "/albums", "0"], stdout=subprocess.PIPE, text=True)
        stop = threading.Event()
        counts = {"heads": 0, "trickles": 0}
        threads = []
        try:
            port = int(service.stdout.readline())
            for i in range(n):
                t = threading.Thread(target=head_only if i % 2 == 0 else trickling,
                                     args=(port, stop, counts), daemon=True)
                t.start()
                threads.append(t)
            time.sleep(settle)
            print(f"attackers: {n // 2} head-only (reconnecting), {n - n // 2} trickling "
                  f"2000 B/s; in place for {settle:.0f} s")
            worst = 0.0
            stored = 0
            for i in range(tries):
                took, line = upload(port)
                ok = line.startswith("VDRURL ")
                stored += ok
                worst = max(worst, took)
                print(f"upload {i + 1}: {'stored' if ok else 'NOT stored: ' + line} in {took * 1000:.0f} ms")
            print(f"stored {stored} of {tries}; slowest {worst * 1000:.0f} ms; "
                  f"heads sent {counts['heads']}, trickles started {counts['trickles']}")
            return 0 if stored == tries else 1
        finally:
            stop.set()
            service.terminate()
            service.wait()


if __name__ == "__main__":
    sys.exit(main())
