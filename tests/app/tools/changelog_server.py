#!/usr/bin/env python3
"""Change-log server for the new-version check's tests, on 127.0.0.1 only.

Usage: changelog_server.py WORKDIR FIXTURE_DIR

Makes a test CA and a server certificate (the code-plug server's helper),
then serves FIXTURE_DIR's files by name over HTTP and HTTPS on free ports
and prints "ready HTTP_PORT HTTPS_PORT CA_FILE" once both listen.
Extra paths: /missing (404), /stall (no answer for a minute), /big (200,
2 MiB).
"""
import http.server
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "ui", "tools"))
from codeplug_server import serve  # noqa: E402


def handler_for(fixtures):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body):
            self.send_response(status)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            name = self.path.lstrip("/")
            if self.path == "/missing":
                self.answer(404, b"* 9.9.9\nnot found\n")
            elif self.path == "/stall":
                time.sleep(60)
            elif self.path == "/big":
                self.answer(200, b"* 9.9.9\n" + b"x" * (2 * 1024 * 1024))
            elif name and "/" not in name and os.path.isfile(os.path.join(fixtures, name)):
                with open(os.path.join(fixtures, name), "rb") as f:
                    self.answer(200, f.read())
            else:
                self.answer(404, b"")

    return Handler


def main():
    workdir, fixtures = sys.argv[1], sys.argv[2]
    serve(workdir, handler_for(fixtures))


if __name__ == "__main__":
    main()
