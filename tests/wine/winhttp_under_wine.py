#!/usr/bin/python3
"""The WinHTTP client (state/WinHttpFetcher) under Wine, through `lorvexctl.exe versions`,
against the local update server (tests/https/update_server.py) with the test authority in
the prefix's root store.

    winhttp_under_wine.py --prefix DIR --ctl lorvexctl.exe --trust lorvex_trust_ca.exe --work DIR

Exits 0 when every check held, 1 when one failed.
"""

import argparse
import os
import socket
import subprocess
import sys

from winestage import Checks, Wine, windows_path

HTTPS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "https")
MAX_BODY = 512 * 1024  # UpdateServerClient::kMaxBody
NEWER = ('<html><body><div class="entry">\n<p>CURRENT_VERSION = &#8216;2026.10.01&#8217;</p>\n'
         "</div></body></html>\n")

SKIPPED = [
    ("an IP address in the certificate", "Wine does not match IP addresses in certificates (WinHTTP error 12157 "
     "for a certificate that names 127.0.0.1): the checks use the host name localhost"),
    ("a server that never answers ends at the time-out", "Wine bounds no TLS handshake by WinHTTP's time-outs: "
     "a server that accepts and never answers holds the request in the handshake past "
     "any time-out (still waiting after 120 s where 5 s were asked for)"),
]


class Server:
    """update_server.py on a loopback port, serving the files of `pages` with `certs`."""

    def __init__(self, pages, certs, log):
        self.proc = subprocess.Popen(
            ["/usr/bin/python3", os.path.join(HTTPS, "update_server.py"), "--pages", pages, "--port", "0", "--cert",
             os.path.join(certs, "server.pem"), "--key", os.path.join(certs, "server.key")],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=open(log, "ab"), text=True)
        line = self.proc.stdout.readline()
        if not line.strip().isdigit():
            self.stop()
            raise RuntimeError("update_server.py gave no port: %r" % line)
        self.port = int(line)

    def address(self, scheme="https"):
        # A host name: Wine matches no IP address in a certificate.
        return "%s://localhost:%d" % (scheme, self.port)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def closed_port():
    """A loopback port with nothing listening on it."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_certs(folder):
    subprocess.run([os.path.join(HTTPS, "make_certs.sh"), folder, "localhost"], check=True)
    return folder


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--prefix", required=True, help="the Wine prefix, made already")
    parser.add_argument("--ctl", required=True, help="lorvexctl.exe")
    parser.add_argument("--trust", required=True, help="lorvex_trust_ca.exe")
    parser.add_argument("--work", required=True, help="a folder for the certificates, pages and logs")
    args = parser.parse_args()
    try:
        socket.getaddrinfo("localhost", None)
    except socket.gaierror as e:
        # Wine resolves names as the host does, and matches no IP address in a certificate:
        # without a name for this machine no HTTPS check can be made (a bare root has no
        # /etc/hosts).
        print("skip WinHTTP under Wine: this machine resolves no name 'localhost' (%s)" % e)
        return 0
    os.makedirs(args.work, exist_ok=True)
    wine = Wine(args.prefix, args.work)
    checks = Checks("WinHTTP under Wine")

    trusted = make_certs(os.path.join(args.work, "trusted"))
    rogue = make_certs(os.path.join(args.work, "rogue"))  # the same host, an authority nobody trusts
    code, output = wine.run(args.trust, [windows_path(os.path.join(trusted, "ca.pem"))])
    if code != 0:
        checks.case("the test authority goes into the root store", ["exit %d" % code], output)
        return checks.summary()
    pages = os.path.join(args.work, "pages")
    os.makedirs(pages, exist_ok=True)
    page = os.path.join(pages, "GUI_VERSION_STATUS")
    log = os.path.join(args.work, "server.log")
    good, bad = Server(pages, trusted, log), Server(pages, rogue, log)
    try:
        def versions(server):
            return wine.run(args.ctl, ["versions"], {"LORVEX_UPDATE_SERVER": server})

        def versions_of_good(server):
            # Wine's TLS has failed the handshake with the trusted server now and then (seen
            # once in four stages, every request of that run, at WinHTTP error 12157): that
            # one symptom is tried once more, and said so, rather than failing the stage.
            code, output = versions(server)
            if "(WinHTTP error 12157)" in output:
                print("retry: Wine's TLS handshake failed (WinHTTP error 12157); once more")
                code, output = versions(server)
            return code, output

        write(page, NEWER)
        code, output = versions_of_good(good.address())
        checks.expect("a good page", code, output, 0, ["GUIchecked = True", "GUILatest = [2026, 10, 1]"])

        code, output = versions(bad.address())
        # A reason in words also where WinHTTP gives no text for its code.
        checks.expect("a rogue authority", code, output, 3,
                      ["GUIchecked = False", "reason: %s/GUI_VERSION_STATUS: SSL certificate problem: " % bad.address()],
                      ["problem: error ("])

        code, output = versions(good.address("http"))
        checks.expect("plain HTTP", code, output, 3, ["GUIchecked = False", "not an HTTPS address"])

        closed = "https://localhost:%d" % closed_port()
        code, output = versions(closed)
        checks.expect("nothing listening", code, output, 3, ["reason: %s/GUI_VERSION_STATUS: " % closed],
                      ["GUI_VERSION_STATUS: error ("])

        for what, name, size, fetched in [
            ("announced, at the cap", "GUI_VERSION_STATUS", MAX_BODY, True),
            ("announced, past the cap", "GUI_VERSION_STATUS", MAX_BODY + 1, False),
            ("not announced, past the cap", "GUI_VERSION_STATUS.unsized", 4 * MAX_BODY, False),
        ]:
            if os.path.exists(page):
                os.remove(page)
            write(os.path.join(pages, name), NEWER + " " * (size - len(NEWER)))
            code, output = versions_of_good(good.address())
            if fetched:
                checks.expect("a page " + what, code, output, 0, ["GUIchecked = True"])
            else:
                checks.expect("a page " + what, code, output, 3, ["GUIchecked = False", "page larger than 512 KiB"])
            os.remove(os.path.join(pages, name))
    finally:
        good.stop()
        bad.stop()
    for name, why in SKIPPED:
        print("skip %s: %s" % (name, why))
    return checks.summary()


if __name__ == "__main__":
    sys.exit(main())
