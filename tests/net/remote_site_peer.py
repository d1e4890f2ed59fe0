"""A remote HF site for the client's tests: a TLS websocket server on
127.0.0.1 (ephemeral port) that checks HTTP Basic credentials, reports what
arrives on standard output and sends what it is told on standard input.

    argv: cert.pem key.pem user:password

Output lines: "port N", "attempt <Authorization>|<User-Agent>",
"open N", "bin N <hex>", "text N <text>", "closed N <code> <reason>".
Input lines (to the newest connection): "bin <hex>", "text <text>",
"stream <count> <hex>", "close", "quiet" (from then on binary messages are
reported as "binlen N <length>"), "quit".
"""
import asyncio
import ssl
import sys

import websockets
import websockets.auth


def say(*words):
    print(*words, flush=True)


class Recording(websockets.auth.BasicAuthWebSocketServerProtocol):
    async def process_request(self, path, request_headers):
        say("attempt " + request_headers.get("Authorization", "") + "|" +
            request_headers.get("User-Agent", ""))
        return await super().process_request(path, request_headers)


async def main():
    cert, key, login = sys.argv[1], sys.argv[2], sys.argv[3]
    user, _, password = login.partition(":")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    connections = []
    opened = [0]
    quiet = [False]

    async def handler(ws, path=None):
        number = opened[0]
        opened[0] += 1
        connections.append(ws)
        say("open", number)
        try:
            async for message in ws:
                if isinstance(message, bytes) and quiet[0]:
                    say("binlen", number, len(message))
                elif isinstance(message, bytes):
                    say("bin", number, message.hex())
                else:
                    say("text", number, message)
        except websockets.ConnectionClosed:
            pass
        say("closed", number, ws.close_code, ws.close_reason or "")

    factory = websockets.basic_auth_protocol_factory(
        realm="site", credentials=(user, password), create_protocol=Recording)
    server = await websockets.serve(handler, "127.0.0.1", 0, ssl=context,
                                    create_protocol=factory, max_size=None)
    say("port", server.sockets[0].getsockname()[1])

    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line or line.strip() == "quit":
            break
        verb, _, rest = line.rstrip("\n").partition(" ")
        ws = connections[-1] if connections else None
        try:
            if verb == "bin":
                await ws.send(bytes.fromhex(rest))
            elif verb == "text":
                await ws.send(rest)
            elif verb == "stream":
                count, _, data = rest.partition(" ")
                for _ in range(int(count)):
                    await ws.send(bytes.fromhex(data))
            elif verb == "quiet":
                quiet[0] = True
            elif verb == "close":
                await ws.close()
            say("done", verb)
        except Exception as e:  # the test reads the failure
            say("failed", verb, repr(e))
    server.close()
    await server.wait_closed()


asyncio.run(main())
