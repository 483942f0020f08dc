#!/usr/bin/python3
"""The tests' update server (tests/https/update_server.py), answering every request
only --delay seconds after it came in: a slow network, for the connect benchmark.

    slow_update_server.py --delay SECONDS --cert server.pem --key server.key --pages DIR [--port 0]

The first line on stdout is the port number, as with update_server.py.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "https"))
import update_server  # noqa: E402


def main():
    args = sys.argv[1:]
    if "--delay" not in args or args.index("--delay") + 1 >= len(args):
        sys.exit("usage: slow_update_server.py --delay SECONDS [update_server.py options]")
    at = args.index("--delay")
    delay = float(args[at + 1])
    del args[at:at + 2]
    answer = update_server.PageHandler.do_GET

    def slowly(handler):
        time.sleep(delay)
        answer(handler)

    update_server.PageHandler.do_GET = slowly
    sys.argv = [sys.argv[0]] + args
    update_server.main()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        pass
