#!/usr/bin/env python3
"""Writes the hand-made seed inputs of uart_rx_fuzz into fuzz/seeds/uart_rx/.

Each seed is a short scenario in the fuzzer's operation format: an operation
byte, then its little-endian arguments. Run again after changing the format.
"""
import os
import struct

(WRITE_CTL, WRITE_LCRH, WRITE_IBRD, WRITE_FBRD, WRITE_IFLS, WRITE_IM, WRITE_ICR, WRITE_DR, WRITE_ECR,
 READ_DR, READ_RSR, READ_FR, READ_RIS, READ_MIS,
 RX_EDGE, RX_CHARACTER, ADVANCE, RUN_UNTIL_IDLE, SET_CLOCK, RESET, WRITE_CC) = range(21)

ENABLE = 0x301          # UARTEN, TXE, RXE
LCRH_8N1_FIFO = 0x70
LCRH_8N1 = 0x60
ALL_INTERRUPTS = 0x7F0  # RX, TX, RT, FE, PE, BE, OE


def op(code, fmt="", *args):
    return bytes([code]) + struct.pack("<" + fmt, *args)


def setup(ibrd=65, fbrd=7, lcrh=LCRH_8N1_FIFO, ctl=ENABLE):  # 115200 baud at 120 MHz
    return (op(WRITE_IBRD, "H", ibrd) + op(WRITE_FBRD, "B", fbrd) + op(WRITE_LCRH, "B", lcrh) +
            op(WRITE_CTL, "H", ctl) + op(WRITE_IM, "H", ALL_INTERRUPTS))


def character(data, parity=None, low_stop=False, skew=0):
    fmt = (1 | (parity << 1) if parity is not None else 0) | (4 if low_stop else 0)
    return op(RX_CHARACTER, "BBb", data, fmt, skew)


def advance(exponent, extra=0):
    return op(ADVANCE, "BH", exponent, extra)


def drain(n):
    return (op(READ_FR) + op(READ_DR) + op(READ_RSR)) * n


seeds = {
    # One character in, read back, then the receive timeout.
    "receive_one": setup() + character(0x55) + advance(27) + op(READ_RIS) + drain(1) + advance(30) +
                   op(READ_MIS) + op(WRITE_ICR, "H", 0x7FF),
    # Seventeen characters without reading: the last overruns.
    "overrun": setup() + b"".join(character(i) for i in range(17)) + op(RUN_UNTIL_IDLE) + drain(17) +
               op(WRITE_ECR),
    # A break, a framing error, a parity error, skewed senders.
    "line_errors": setup(lcrh=LCRH_8N1_FIFO | 0x2) + character(0, low_stop=True) + op(RX_EDGE, "I", 1000) +
                   character(0xA5, parity=1, low_stop=True) + character(0x0F, parity=0) +
                   character(0x33, parity=1, skew=40) + character(0x33, parity=1, skew=-90) +
                   op(RUN_UNTIL_IDLE) + drain(5),
    # Without FIFOs: the holding register, and a divisor change mid-stream.
    "holding_register": setup(lcrh=LCRH_8N1) + character(0x81) + character(0x42) + op(RUN_UNTIL_IDLE) +
                        drain(2) + op(WRITE_IBRD, "H", 1562) + op(WRITE_FBRD, "B", 32) +
                        op(WRITE_LCRH, "B", LCRH_8N1) + character(0x7E) + op(RUN_UNTIL_IDLE) + drain(1),
    # Transmit: fill the FIFO past full, end-of-transmission interrupt, clock change, reset mid-character.
    "transmit": setup(ctl=ENABLE | 0x10) + b"".join(op(WRITE_DR, "B", i) for i in range(18)) + advance(24) +
                op(SET_CLOCK, "I", 15_000_000) + op(RUN_UNTIL_IDLE) + op(READ_RIS) + op(WRITE_DR, "B", 1) +
                advance(20) + op(RESET) + op(READ_FR),
    # The UART clocked from the internal oscillator while the system clock changes.
    "internal_clock": setup(ibrd=8, fbrd=44) + op(WRITE_CC, "B", 5) + op(SET_CLOCK, "I", 50_000_000) +
                      character(0x3C) + op(RUN_UNTIL_IDLE) + drain(1),
    # Enabled with IBRD 0: transmitter and receiver stall, reported once.
    "zero_divisor": op(WRITE_LCRH, "B", LCRH_8N1_FIFO) + op(WRITE_CTL, "H", ENABLE) + op(WRITE_DR, "B", 9) +
                    character(0x11) + op(RUN_UNTIL_IDLE) + op(READ_FR),
}

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "uart_rx")
os.makedirs(out, exist_ok=True)
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
