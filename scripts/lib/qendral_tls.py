"""A certificate authority, a server certificate and a TLS-speaking HTTP server, for the local
score server and the test suite. Python standard library and the openssl command only."""

import http.server
import os
import secrets
import ssl
import subprocess
from pathlib import Path


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


_CURVE = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]


def make_certificates(folder, prefix="", names=("localhost", "127.0.0.1"), days=30):
    """Makes a CA and a server certificate for `names`, signed by it, in `folder`.

    Returns (ca_certificate, server_certificate, server_key) as paths. Elliptic-curve keys
    keep this to a fraction of a second."""
    folder = Path(folder)
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca_cert = folder / f"{prefix}ca.key", folder / f"{prefix}ca.pem"
    _openssl("req", "-x509", *_CURVE, "-keyout", ca_key.name, "-out", ca_cert.name, "-days", "30",
             "-subj", f"/CN=Qendral local score server CA {secrets.token_hex(4)}",
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)
    os.chmod(ca_key, 0o600)
    cert, key = make_server_certificate(folder, prefix, names, days, ca_prefix=prefix)
    return ca_cert, cert, key


def make_server_certificate(folder, prefix, names, days, ca_prefix=""):
    """A server certificate for `names` signed by the CA made before in `folder`, valid for
    `days` from now (a negative number: one that has already expired). Returns (certificate,
    key) as paths."""
    folder = Path(folder)
    ca_key, ca_cert = folder / f"{ca_prefix}ca.key", folder / f"{ca_prefix}ca.pem"
    key, csr, cert = folder / f"{prefix}server.key", folder / f"{prefix}server.csr", folder / f"{prefix}server.pem"
    extensions = folder / f"{prefix}server.ext"
    alt_names = ",".join(("IP:" if n.replace(".", "").isdigit() or ":" in n else "DNS:") + n for n in names)
    extensions.write_text(
        "basicConstraints=CA:FALSE\n"
        "keyUsage=critical,digitalSignature\n"
        "extendedKeyUsage=serverAuth\n"
        f"subjectAltName={alt_names}\n")
    _openssl("req", "-new", *_CURVE, "-keyout", key.name, "-out", csr.name, "-subj", f"/CN={names[0]}", cwd=folder)
    _openssl("x509", "-req", "-in", csr.name, "-CA", ca_cert.name, "-CAkey", ca_key.name,
             "-set_serial", str(secrets.randbits(63)), "-days", str(days), "-extfile", extensions.name,
             "-out", cert.name, cwd=folder)
    os.chmod(key, 0o600)
    return cert, key


class TlsHttpServer(http.server.ThreadingHTTPServer):
    """An HTTP server whose connections speak TLS. Each handshake runs on the connection's own
    thread, so a client that stalls in it holds up nobody else."""

    daemon_threads = True

    def __init__(self, address, handler, certificate, key):
        super().__init__(address, handler)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        self.socket = context.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def get_request(self):
        connection, address = self.socket.accept()
        return connection, address

    def finish_request(self, request, client_address):
        # The handshake first, on the connection's thread and with the handler's time limit,
        # so that one that fails is told apart from a request that was answered.
        request.settimeout(getattr(self.RequestHandlerClass, "timeout", None))
        try:
            request.do_handshake()
        except (ssl.SSLError, OSError) as error:
            self.handshake_failed(client_address, error)
            return
        super().finish_request(request, client_address)

    def handshake_failed(self, client_address, error):
        """Called with the client's address and the error when a TLS handshake fails."""

    def handle_error(self, request, client_address):
        # A client that gives up (a refused certificate, a time-out) is no error of the server.
        pass


def serve(server):
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
