"""The HTTPS server the network tests talk to, on 127.0.0.1.

    https_test_server.py FOLDER ROUTES_JSON [CERTIFICATE]

Makes a test CA (FOLDER/ca.pem) and serves with a certificate for 127.0.0.1 chosen by
CERTIFICATE:
  trusted     signed by that CA (the default)
  untrusted   signed by a second CA that is not in ca.pem
  wrong-host  signed by the CA, but for another host name
  expired     signed by the CA, for 127.0.0.1, but no longer valid
  stall       no TLS at all: connections are let in and never answered, so the handshake stalls
Prints "PORT <n>" once it listens. Every request it reads is stored as FOLDER/requests/<n>:
the request line and the header lines as received, an empty line, then the body bytes.

ROUTES_JSON maps a path to its answer: {"status": 200, "body": "text", "body_repeat": 1,
"headers": {"Name": "value"}, "behaviour": ...}. "{port}" in a header value stands for the
server's port. The behaviours:
  answer   the status, headers and body
  hang     reads the request and never answers
  slow     reads the request, waits two seconds, then answers as "answer" does
  trickle  sends the status and headers, then one body byte a second, for ever
  cut      sends the status and headers announcing the whole body, half the body, then closes"""

import http.server
import json
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "scripts" / "lib"))
import qendral_tls  # noqa: E402

NAMES = ("127.0.0.1", "localhost")


def stall_forever():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    # The kernel completes each connection into the backlog; nobody ever accepts or reads it.
    listener.listen(64)
    print(f"PORT {listener.getsockname()[1]}", flush=True)
    while True:
        time.sleep(60)


def main():
    folder = Path(sys.argv[1])
    routes = json.loads(sys.argv[2])
    certificate_kind = sys.argv[3] if len(sys.argv) > 3 else "trusted"
    requests = folder / "requests"
    requests.mkdir(parents=True, exist_ok=True)

    _, certificate, key = qendral_tls.make_certificates(folder, names=NAMES)
    if certificate_kind == "stall":
        stall_forever()
    if certificate_kind == "untrusted":
        _, certificate, key = qendral_tls.make_certificates(folder, prefix="other-", names=NAMES)
    elif certificate_kind in ("wrong-host", "expired"):
        names = ("scores.example.org",) if certificate_kind == "wrong-host" else NAMES
        days = -1 if certificate_kind == "expired" else 30
        certificate, key = qendral_tls.make_server_certificate(folder, prefix=certificate_kind + "-",
                                                               names=names, days=days)
    elif certificate_kind != "trusted":
        sys.exit(f"unknown certificate kind {certificate_kind}")

    lock = threading.Lock()
    counter = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def record(self, body):
            head = self.requestline + "\n" + "".join(f"{k}: {v}\n" for k, v in self.headers.items())
            with lock:
                counter[0] += 1
                name = requests / f"{counter[0]:03d}"
            partial = name.with_suffix(".part")
            partial.write_bytes(head.encode("latin-1") + b"\n" + body)
            partial.rename(name)

        def respond(self):
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length > 0 else b""
            self.record(body)
            route = routes.get(self.path.split("?")[0], {"status": 404, "body": "not found"})
            behaviour = route.get("behaviour", "answer")
            if behaviour == "hang":
                while True:
                    time.sleep(60)
            if behaviour == "slow":
                time.sleep(2)
            payload = route.get("body", "").encode("latin-1") * route.get("body_repeat", 1)
            self.send_response(route.get("status", 200))
            headers = {"Content-Type": "text/plain"}
            headers.update(route.get("headers", {}))
            for name, value in headers.items():
                self.send_header(name, value.replace("{port}", str(self.server.server_address[1])))
            if behaviour == "trickle":
                # Short enough for any size limit: only the time-outs can end this.
                self.send_header("Content-Length", "60")
                self.end_headers()
                while True:
                    self.wfile.write(b"1")
                    self.wfile.flush()
                    time.sleep(1)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            if behaviour == "cut":
                self.wfile.write(payload[: len(payload) // 2])
                self.wfile.flush()
                self.close_connection = True
                return
            self.wfile.write(payload)

        do_GET = respond
        do_POST = respond

    server = qendral_tls.TlsHttpServer(("127.0.0.1", 0), Handler, certificate, key)
    print(f"PORT {server.server_address[1]}", flush=True)
    qendral_tls.serve(server)


if __name__ == "__main__":
    main()
