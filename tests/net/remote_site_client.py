"""Clients of a remote HF site for the server's tests: TLS websocket
connections to a site on loopback, opened, fed and read as told on standard
input, with what happens reported on standard output.

    argv: host port ca.pem

Output lines: "port N" (the site's port, first), "open N", "refused N
<status>", "failed N <error>", "bin N <hex>", "text N <text>",
"closed N <code>", "status N <HTTP status or none>", "connected N",
"eof N", "done <verb>".
Input lines: "connect N <Authorization value, or - for none>",
"bin N <hex>", "text N <text>", "close N", "quit"; and for hand-made
peers: "raw N <Authorization or -> <Content-Length>" (a TLS connection
sending one upgrade request with that length and no body, reporting the
answer's status, then reading without ever answering), "tcp N" (a TCP
connection that sends nothing); both report "eof N" when the site ends
them.
"""
import asyncio
import base64
import os
import ssl
import sys

import websockets


def say(*words):
    print(*words, flush=True)


async def main():
    host, port, ca = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    uri = "wss://%s:%d" % ("[%s]" % host if ":" in host else host, port)
    context = ssl.create_default_context(cafile=ca)
    connections = {}
    say("port", port)

    async def read(number, ws):
        try:
            async for message in ws:
                if isinstance(message, bytes):
                    say("bin", number, message.hex())
                else:
                    say("text", number, message)
        except websockets.ConnectionClosed:
            pass
        say("closed", number, ws.close_code)

    async def connect(number, authorization):
        headers = [] if authorization == "-" else [("Authorization", authorization)]
        try:
            ws = await websockets.connect(uri, ssl=context, extra_headers=headers,
                                          max_size=None, open_timeout=30)
        except websockets.InvalidStatusCode as e:
            say("refused", number, e.status_code)
            return
        except Exception as e:  # the test reads the failure
            say("failed", number, repr(e))
            return
        connections[number] = ws
        say("open", number)
        asyncio.ensure_future(read(number, ws))

    async def until_eof(number, reader):
        try:
            while await reader.read(65536):
                pass
        except Exception:  # a reset or a TLS end without notice
            pass
        say("eof", number)

    async def raw(number, authorization, content_length):
        reader, writer = await asyncio.open_connection(host, port, ssl=context)
        lines = ["GET / HTTP/1.1", "Host: %s:%d" % (host, port), "Upgrade: websocket",
                 "Connection: Upgrade",
                 "Sec-WebSocket-Key: " + base64.b64encode(os.urandom(16)).decode(),
                 "Sec-WebSocket-Version: 13"]
        if authorization != "-":
            lines.append("Authorization: " + authorization)
        if content_length > 0:
            lines.append("Content-Length: %d" % content_length)
        writer.write(("\r\n".join(lines) + "\r\n\r\n").encode())
        await writer.drain()
        writers[number] = writer
        try:
            status = (await reader.readline()).split()
        except Exception:
            status = []
        say("status", number, status[1].decode() if len(status) > 1 else "none")
        asyncio.ensure_future(until_eof(number, reader))

    async def tcp(number):
        reader, writer = await asyncio.open_connection(host, port)
        writers[number] = writer
        say("connected", number)
        asyncio.ensure_future(until_eof(number, reader))

    writers = {}
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line or line.strip() == "quit":
            break
        words = line.rstrip("\n").split(" ", 2)
        verb = words[0]
        number = int(words[1]) if len(words) > 1 else 0
        rest = words[2] if len(words) > 2 else ""
        try:
            if verb == "connect":
                await connect(number, rest)
            elif verb == "bin":
                await connections[number].send(bytes.fromhex(rest))
            elif verb == "text":
                await connections[number].send(rest)
            elif verb == "close":
                await connections[number].close()
            elif verb == "raw":
                authorization, length = rest.rsplit(" ", 1)
                await raw(number, authorization, int(length))
            elif verb == "tcp":
                await tcp(number)
            say("done", verb)
        except Exception as e:  # the test reads the failure
            say("failed", verb, repr(e))
    for ws in connections.values():
        await ws.close()


asyncio.run(main())
