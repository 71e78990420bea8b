#!/usr/bin/env python3
"""Firmware files for the QEMU guest: raw images and an Intel HEX file for the emulated
keyboard (model HV-K75), each naming its version in its identity block.

Usage: make_firmware.py OUT_DIR
Writes hv-k75-1.0.3.bin (to be packed into a container), hv-k75-1.0.4.hex and
hv-k75-1.0.5.bin. Small on purpose: the guest runs without hardware acceleration, and what
is tested is the path through the kernel, not the size.
"""

import pathlib
import sys

MODEL = b"HV-K75"
BODY = 1024


def identity(version: bytes) -> bytes:
    return (b"DVFWID" + bytes([1, len(MODEL)]) + MODEL + bytes([2, len(version)]) + version
            + b"\x00")


def body(seed: int) -> bytes:
    return bytes((i * 7 + seed) & 0xFF for i in range(BODY))


def raw_image(version: bytes) -> bytes:
    return b"\x00\x20\x00\x20\x41\x01\x00\x08" + identity(version) + body(3)


def hex_text(image: bytes) -> str:
    lines = []
    for offset in range(0, len(image), 16):
        chunk = image[offset:offset + 16]
        record = bytes([len(chunk), offset >> 8 & 0xFF, offset & 0xFF, 0]) + chunk
        checksum = -sum(record) & 0xFF
        lines.append(":" + (record + bytes([checksum])).hex().upper())
    lines.append(":00000001FF")
    return "\n".join(lines) + "\n"


def main() -> None:
    out = pathlib.Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    (out / "hv-k75-1.0.3.bin").write_bytes(raw_image(b"1.0.3"))
    (out / "hv-k75-1.0.5.bin").write_bytes(raw_image(b"1.0.5"))
    # A HEX image starts with its section information: entry type 2 names the NVM type
    # (0x2C0: gaps read 0x00), type 0 ends the list.
    sections = bytes([2, 4, 0]) + (0x2C0).to_bytes(4, "little") + b"\x00"
    (out / "hv-k75-1.0.4.hex").write_text(hex_text(sections + identity(b"1.0.4") + body(5)))


if __name__ == "__main__":
    main()
