#!/usr/bin/python3
"""A lab script's first lines with Debian's PyVISA and its pure-Python backend
(TCPIP::127.0.0.1::PORT::SOCKET), then a few commands, each answer judged against what
the console serving lorvex-sim (--profile lxtr700 --baud 115200 --pace --steady) gives.
The Linux end-to-end test runs it against `lorvexctl serve`, the Wine stage against
`lorvexctl.exe serve`.

    pyvisa_checks.py PORT

Prints one line per check and exits 0 when every one held, 1 when one failed.
"""

import sys

import pyvisa


def starts(text):
    return lambda answer: answer.startswith(text), "starts with %r" % text


def equals(value):
    return lambda answer: answer == value, "is %r" % (value,)


def checks(inst):
    """(name, what to do, how its answer is judged) in order: the frequency set is read back."""
    return [
        ("*IDN?", lambda: inst.query("*IDN?"), starts("Lorvex,LXTR700,LX70000123,")),
        ("a frequency set and read back",
         lambda: (inst.write(":SOUR:FREQ 194.2THZ"), inst.query_ascii_values(":SOUR:FREQ?")[0])[1],
         equals(194200000000000.0)),
        ("no error after it", lambda: inst.query(":SYST:ERR?"), equals('0,"No error"')),
        ("a frequency out of range",
         lambda: (inst.write(":SOUR:FREQ 300THZ"), inst.query(":SYST:ERR?"))[1],
         starts('-222,"Data out of range;3E+14 Hz')),
        ("a raw register", lambda: inst.query(":ITLA:REG? 0x42"), equals("1350,0")),
    ]


def main():
    port = sys.argv[1]
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource("TCPIP::127.0.0.1::%s::SOCKET" % port, read_termination="\n", write_termination="\n",
                            timeout=20000)
    failed = 0
    try:
        for name, act, (judge, wanted) in checks(inst):
            try:
                answer = act()
            except Exception as e:  # a time-out or a closed connection: the check fails, the rest still run
                answer = e
            if not isinstance(answer, Exception) and judge(answer):
                print("ok   pyvisa: %s: %r" % (name, answer))
            else:
                failed += 1
                print("FAIL pyvisa: %s: %r, wanted an answer that %s" % (name, answer, wanted))
    finally:
        inst.close()
    print("pyvisa: %d passed, %d failed" % (len(checks(inst)) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
