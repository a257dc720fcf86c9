#!/usr/bin/env python3
"""The service's memory under many slow connections.

Starts vandaro-service, reads its resident memory (VmRSS) at rest, then opens N idle
connections and N connections that send one byte of a never-ending head every second, all
from 127.0.0.1, uploads one small album while they are open, and reads the memory again.
Prints one line per figure. Usage: connections.py SERVICE_BINARY [N] (N: 200).
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time

BOUNDARY = "---------------------------VANDARO--0BENCH0000000001"


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def album_request():
    body = (f"\r\n{BOUNDARY}\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nBench\r\n"
            f"{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.jpg\"\r\n"
            f"Content-Type: application/octet-stream\r\n\r\n{'j' * 20000}\r\n"
            f"{BOUNDARY}\r\nContent-Disposition: form-data; name=\"EOF\"\r\n\r\nEOF\r\n"
            f"{BOUNDARY}--\r\n\0").encode()
    head = (f"POST /upload HTTP/1.1\r\nContent-Type: multipart/form-data; boundary={BOUNDARY}\r\n"
            f"Content-Length: {len(body)}\r\n").encode()
    return head + body + b"\n\n"


def upload_album(port):
    """Sends album_request() and answers the whole reply."""
    reply = b""
    with socket.create_connection(("127.0.0.1", port)) as c:
        c.sendall(album_request())
        c.settimeout(30)
        while True:
            part = c.recv(4096)
            if not part:
                break
            reply += part
    return reply


def main():
    binary = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, 4 * n + 256)), hard))
    with tempfile.TemporaryDirectory() as data:
        service = subprocess.Popen([binary, "--head-timeout", "60000", "--idle-timeout", "60000",
                                    data + "/albums", "0"], stdout=subprocess.PIPE, text=True)
        try:
            port = int(service.stdout.readline())
            time.sleep(0.3)
            rest = rss_kb(service.pid)
            idle = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
            slow = [socket.create_connection(("127.0.0.1", port)) for _ in range(n)]
            text = b"POST /upload HTTP/1.1\r\nX-Pad: " + b"a" * 200
            for second in range(3):
                for s in slow:
                    s.send(text[second:second + 1])
                time.sleep(1)
            loaded = rss_kb(service.pid)
            start = time.monotonic()
            reply = upload_album(port)
            took = time.monotonic() - start
            after = rss_kb(service.pid)
            stored = b"VDRURL " in reply
            print(f"connections open: {n} idle + {n} sending a byte a second")
            print(f"rss at rest: {rest} KiB")
            print(f"rss with the connections open: {loaded} KiB "
                  f"({(loaded - rest) * 1024 / (2 * n):.0f} bytes a connection)")
            print(f"rss after an upload among them: {after} KiB")
            print(f"upload among them: {'stored' if stored else 'NOT STORED'} in {took * 1000:.0f} ms")
            for s in idle + slow:
                s.close()
            return 0 if stored else 1
        finally:
            service.terminate()
            service.wait()


if __name__ == "__main__":
    sys.exit(main())
