"""A capture service for the activity-report tests: HTTP on 127.0.0.1
(ephemeral port) that records each request and answers 200, answers 500, or
never answers.

    argv: ok | 500 | stall

Output: "port N", then one line per request:
"post\t<method>\t<path>\t<User-Agent>\t<Content-Type>\t<body>".
Input: "quit".
"""
import http.server
import sys
import threading
import time

MODE = sys.argv[1]
OUTPUT_LOCK = threading.Lock()


class Capture(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("latin-1")
        line = "\t".join(["post", self.command, self.requestline.split(" ")[1],
                          self.headers.get("User-Agent", ""),
                          self.headers.get("Content-Type", ""), body])
        with OUTPUT_LOCK:  # whole lines, whatever the threads do
            sys.stdout.write(line + "\n")
            sys.stdout.flush()
        if MODE == "stall":
            time.sleep(600)
            return
        status = 500 if MODE == "500" else 200
        answer = b"ANSWER-BODY-NOT-FOR-STDOUT"
        self.send_response(status)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, *args):
        pass


# Two hundred reports may connect at once.
http.server.ThreadingHTTPServer.request_queue_size = 512
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Capture)
server.daemon_threads = True
print("port", server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
for line in sys.stdin:
    if line.strip() == "quit":
        break
