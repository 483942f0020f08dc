#!/usr/bin/python3
"""Reference: register reads the way lab scripts usually do them, with pyserial,
with the same byte pattern as the console (three single bytes, a look at the
input, the fourth byte, then four single-byte reads).

usage: pyserial_loop.py PORT BAUD SECONDS
Prints the number of completed transactions per second.
"""
import sys
import time

import serial


def checksum(b0, b1, b2, b3):
    x = (b0 & 0x0F) ^ b1 ^ b2 ^ b3
    return ((x >> 4) ^ x) & 0x0F


def main():
    port, baud, seconds = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
    frame = [bytes([b]) for b in (checksum(0, 0x42, 0, 0) << 4, 0x42, 0, 0)]

    def transaction():
        ser.write(frame[0])
        ser.write(frame[1])
        ser.write(frame[2])
        ser.in_waiting
        ser.write(frame[3])
        return b"".join(ser.read(1) for _ in range(4))

    ser = serial.Serial(port, baud, timeout=0.25)
    for _ in range(50):
        transaction()
    count = 0
    start = time.monotonic()
    end = start + seconds
    while time.monotonic() < end:
        reply = transaction()
        if len(reply) != 4:
            print("no reply", file=sys.stderr)
            sys.exit(1)
        count += 1
    print(count / (time.monotonic() - start))


if __name__ == "__main__":
    main()
