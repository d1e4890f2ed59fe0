#!/usr/bin/env python3
"""Code-plug web server for the download tests, on 127.0.0.1 only.

Usage: codeplug_server.py WORKDIR CODEPLUG_FILE

Makes a test CA and a server certificate for 127.0.0.1 in WORKDIR with the
openssl command, then serves the same paths over HTTP and HTTPS on free
ports and prints "ready HTTP_PORT HTTPS_PORT CA_FILE" once both listen.

Paths: /software/hflink.qdp (200, the code plug), /missing (404),
/moved (301), /found (302), /stall (no answer for a minute),
/big (200, 2 MiB), /not-ini (200, text that is not INI).
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time


def make_certificates(workdir):
    ca_key = os.path.join(workdir, "ca.key")
    ca_cert = os.path.join(workdir, "ca.pem")
    key = os.path.join(workdir, "server.key")
    csr = os.path.join(workdir, "server.csr")
    cert = os.path.join(workdir, "server.pem")
    ext = os.path.join(workdir, "server.ext")
    run = lambda *args: subprocess.run(args, check=True, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
    run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key,
        "-out", ca_cert, "-days", "2", "-subj", "/CN=Code plug test CA")
    run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=127.0.0.1")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
        "-CAcreateserial", "-out", cert, "-days", "2", "-extfile", ext)
    return ca_cert, cert, key


def handler_for(codeplug):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body, headers=()):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/software/hflink.qdp":
                self.answer(200, codeplug)
            elif self.path == "/missing":
                self.answer(404, b"not here")
            elif self.path == "/moved":
                self.answer(301, b"", [("Location", "/software/hflink.qdp")])
            elif self.path == "/found":
                self.answer(302, b"", [("Location", "/software/hflink.qdp")])
            elif self.path == "/stall":
                time.sleep(60)
            elif self.path == "/big":
                self.answer(200, b"[General]\n" + b"x" * (2 * 1024 * 1024))
            elif self.path == "/not-ini":
                self.answer(200, b"<html>\nthis is no code plug\n</html>\n")
            else:
                self.answer(404, b"")

    return Handler


def serve(workdir, handler):
    """Serves `handler` over HTTP and HTTPS on free loopback ports, says
    "ready HTTP_PORT HTTPS_PORT CA_FILE" and runs until standard input
    closes."""
    ca_cert, cert, key = make_certificates(workdir)
    plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    for server in (plain, secure):
        server.daemon_threads = True
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready %d %d %s" % (plain.server_address[1], secure.server_address[1], ca_cert),
          flush=True)
    # Ends when the test closes standard input or kills it.
    sys.stdin.read()


def main():
    workdir, codeplug_file = sys.argv[1], sys.argv[2]
    with open(codeplug_file, "rb") as f:
        codeplug = f.read()
    serve(workdir, handler_for(codeplug))


if __name__ == "__main__":
    main()
