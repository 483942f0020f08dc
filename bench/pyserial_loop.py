#!/usr/bin/python3
"""Reference: register reads the way lab scripts usually do them, with pyserial,
with the same byte pattern as the console (three single bytes, a look at the
input, the fourth byte, then four single-byte reads).

usage: pyserial_loop.py PORT BAUD SECONDS WARMUP
Runs WARMUP transactions first, then transactions for SECONDS, and prints one
line: the transactions counted, their wall seconds and the CPU seconds of the
thread that ran them.
"""
import sys
import time

import serial


def checksum(b0, b1, b2, b3):
    x = (b0 & 0x0F) ^ b1 ^ b2 ^ b3
    return ((x >> 4) ^ x) & 0x0F


def main():
    port, baud, seconds, warmup = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
    frame = [bytes([b]) for b in (checksum(0, 0x42, 0, 0) << 4, 0x42, 0, 0)]

    def transaction():
        ser.write(frame[0])
        ser.write(frame[1])
        ser.write(frame[2])
        ser.in_waiting
        ser.write(frame[3])
        return b"".join(ser.read(1) for _ in range(4))

    ser = serial.Serial(port, baud, timeout=0.25)
    for _ in range(warmup):
        if len(transaction()) != 4:
            print("no reply during the warm-up", file=sys.stderr)
            sys.exit(1)
    count = 0
    cpu0 = time.thread_time()
    start = time.monotonic()
    end = start + seconds
    now = start
    while now < end:
        if len(transaction()) != 4:
            print("no reply", file=sys.stderr)
            sys.exit(1)
        count += 1
        now = time.monotonic()
    print(count, now - start, time.thread_time() - cpu0)


if __name__ == "__main__":
    main()
