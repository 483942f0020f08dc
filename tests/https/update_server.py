#!/usr/bin/python3
"""A stand-in for the maker's update server, for tests and demos.

Serves the files of --pages over HTTPS on a loopback port: GET /NAME answers the
file NAME (GUI_VERSION_STATUS, FW_VERSION_STATUS, _LXAM1xxFirmware) with status 200,
a file NAME.unsized the same way but without a Content-Length (the body ends when
the connection closes, as with a server that streams), a file NAME.redirect with a
302 to the address it holds, and anything else with an HTML 404 page. Files are read on every request, so a test may rewrite them between
requests. With --hang it accepts connections and never answers. With --max-tls 1.1
it speaks nothing newer than TLS 1.1 (as an outdated server would), and lets this
side's OpenSSL do so.

The first line on stdout is the port number (useful with --port 0). Requests are
logged on stderr.

    update_server.py --cert server.pem --key server.key --pages DIR [--port 0] [--hang]
                     [--max-tls 1.1]
"""

import argparse
import http.server
import os
import socket
import ssl
import sys
import threading
import time


class PageHandler(http.server.BaseHTTPRequestHandler):
    pages = "."
    delay = 0.0  # seconds before each answer: a slow network

    def do_GET(self):
        if self.delay > 0:
            time.sleep(self.delay)
        name = self.path.split("?", 1)[0].lstrip("/")
        # Only plain names: no way out of the pages folder.
        if name and "/" not in name and name not in (".", ".."):
            target = os.path.join(self.pages, name)
            if os.path.isfile(target):
                with open(target, "rb") as f:
                    return self.answer(200, f.read())
            if os.path.isfile(target + ".unsized"):
                with open(target + ".unsized", "rb") as f:
                    return self.answer(200, f.read(), sized=False)
            if os.path.isfile(target + ".redirect"):
                with open(target + ".redirect", "rb") as f:
                    location = f.read().decode().strip()
                return self.answer(302, b"", [("Location", location)])
        self.answer(404, b"<html><head><title>404 Not Found</title></head>"
                         b"<body><h1>Page not found</h1></body></html>")

    def answer(self, status, body, headers=(), sized=True):
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=UTF-8")
        if sized:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.close_connection = True
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, context):
        super().__init__(address, PageHandler)
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        # The handshake runs on the request's thread, so a client that stalls it
        # holds up no one else.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        # Clients that refuse our certificate end their handshake: expected in tests.
        print("connection from %s ended: %s" % (client_address[0], sys.exc_info()[1]), file=sys.stderr)


def hang(port):
    listener = socket.create_server(("127.0.0.1", port))
    print(listener.getsockname()[1], flush=True)
    held = []
    while True:
        connection, _ = listener.accept()
        held.append(connection)  # kept open, never read, never answered


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cert", help="server certificate (PEM)")
    parser.add_argument("--key", help="server key (PEM)")
    parser.add_argument("--pages", default=".", help="folder of the pages")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1; 0 picks a free one")
    parser.add_argument("--hang", action="store_true", help="accept connections and never answer")
    parser.add_argument("--max-tls", choices=["1.1"], help="the newest TLS version spoken")
    parser.add_argument("--delay", type=float, default=0.0, help="seconds before each answer")
    args = parser.parse_args()
    if args.hang:
        return hang(args.port)
    if not args.cert or not args.key:
        parser.error("--cert and --key are needed")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if args.max_tls:
        # Old versions need the lowest security level even to be offered.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_1
    context.load_cert_chain(args.cert, args.key)
    PageHandler.pages = args.pages
    PageHandler.delay = args.delay
    server = TlsServer(("127.0.0.1", args.port), context)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
