#!/usr/bin/env python3
"""Writes the seed inputs of the settings and device-reply fuzz targets into fuzz/corpus/.

The inputs follow the layouts described at the top of settings_fuzzer.cpp and
device_replies_fuzzer.cpp and mirror the unit tests' fixtures: the settings files of
tests/settings and the recognised replies of tests/protocol. Run it again after changing a
layout; files it does not write (crash reproducers) are left alone.
"""
import pathlib

CORPUS = pathlib.Path(__file__).resolve().parent / "corpus"

# --- settings: [name index][value length][value][file] ---------------------------------------
# Indices into kNames: 0 Debug/ShowRetryWarning, 1 Debug/StopOnRetry, 2 DFU/HexPath,
# 3 dfu/hexpath, 4 debug/showretrywarning, 5 DFU/Other, 6 [x/a b, 7 Debug/ShowFirmwareBuildTime.
SETTINGS = {
    "new_file": (2, b"/fw/a.dfw", b""),
    "all_debug_switches": (
        1, b"0",
        b"[Debug]\nShowRetryWarning=1\nStopOnRetry=2\nShowBootloaderModel=-1\n"
        b"ShowFirmwareBuildTime=01\n"),
    "names_ignore_case": (4, b"1", b"[dEBUG]\nshowretrywarning=1\nSTOPONRETRY=1\n"),
    "blanks_and_crlf": (1, b" 1 ", b"  [ Debug ]  \r\n\t StopOnRetry \t=  1  \r\n"),
    "comments_and_stray_lines": (
        0, b"1", b"; ShowRetryWarning=1\n[Debug]\n# StopOnRetry=1\nnot a pair\n"
        b"ShowBootloaderModel=1\n"),
    "bom": (2, b"/\xc3\xbc.bin", b"\xef\xbb\xbf[DFU]\nHexPath=/old\n"),
    "replace_keeps_the_rest": (
        2, b"/new.hex", b"; mine\r\n[Debug]\r\nStopOnRetry=1\r\n\r\n[dfu]\r\n  hexpath = /old.bin  "
        b"\r\nOther=x\r\n"),
    "add_key_to_section": (2, b"/a.bin", b"[DFU]\nOther=x\n\n[Debug]\nStopOnRetry=1\n"),
    "unterminated_last_line": (2, b"/a.bin", b"[Debug]\r\nStopOnRetry=1"),
    "quoted_values": (5, b'" padded "', b"[DFU]\nA =  /some path/x.dfw  \nB=\" padded \"\nC='x\nD=\n"),
    "duplicate_sections": (2, b"/b", b"[DFU]\nA=1\n[Other]\n[DFU]\nHexPath=/old\n"),
    "odd_names": (6, b"v", b"[[x]\na b=1\n[x\n"),
    "line_break_refused": (2, b"/x\n[Debug]\nStopOnRetry=1", b"[DFU]\nHexPath=/old\n"),
    "binary": (2, b"/x", b"[Debug]\nStopOnRetry=1\n\x00\xff\xfe"),
}

# --- device replies: [command][mode/minor/write/resend][argument] then (status + 33 bytes)* ----
MODE_VENDOR, MODE_RAW, MODE_BOOT = 0, 1, 2
REPLY_BASE = {MODE_VENDOR: 6, MODE_RAW: 7, MODE_BOOT: 6}
INPUT_ID = {MODE_VENDOR: 0xB1, MODE_RAW: 0x00, MODE_BOOT: 0xB1}
COMMANDS = [0x60, 0x61, 0x62, 0x64, 0x65, 0x6F]


def reply(mode, echo, fields=(), length=0x0A):
    r = bytearray(65)
    b = REPLY_BASE[mode]
    r[0] = INPUT_ID[mode]
    r[3] = length
    r[b] = 0xA3
    r[b + 1] = 0x5C
    r[b + 2] = echo
    for at, data in fields:
        r[b + at:b + at + len(data)] = data
    return r


def step(report, status=0):
    return bytes([status]) + bytes(report[:33])


def device_info(mode, length):
    r = reply(mode, 0x60, [(4, b"HV\xe9K870PRO"), (14, b"\xee"), (16, b"2024.11.05-rc1.abcde")],
              length)
    second = bytearray(33)
    second[0] = INPUT_ID[mode]
    second[1] = 0x99
    second[2:33] = r[33:64]
    return step(r) + step(second)


def seed(command, mode, argument, script, minor=0, write_status=0, resend=False):
    flags = mode | minor << 2 | write_status << 4 | (0x40 if resend else 0)
    return bytes([COMMANDS.index(command), flags, argument]) + script


REPLIES = {
    "device_info_vendor_two_reports": seed(0x60, MODE_VENDOR, 0, device_info(MODE_VENDOR, 0x20)),
    "device_info_raw_hid_two_reports": seed(0x60, MODE_RAW, 0, device_info(MODE_RAW, 0x20)),
    "device_info_one_report": seed(0x60, MODE_VENDOR, 0, device_info(MODE_VENDOR, 25)[:34]),
    "device_info_second_times_out": seed(0x60, MODE_RAW, 0,
                                         device_info(MODE_RAW, 26)[:34] + bytes([2])),
    "device_info_leading_zeros": seed(0x60, MODE_BOOT, 0, step(reply(
        MODE_BOOT, 0x60, [(4, b"K1"), (16, b"00001.23")], 25))),
    "dfu_info_vendor": seed(0x61, MODE_VENDOR, 0, step(reply(
        MODE_VENDOR, 0x61, [(4, b"\x02\x01\x03\x01")], 10))),
    "dfu_info_raw_hid": seed(0x61, MODE_RAW, 0, step(reply(
        MODE_RAW, 0x61, [(4, b"\x02\x01\x03\x01")], 10))),
    "dfu_info_fails": seed(0x61, MODE_VENDOR, 0, bytes([3])),
    "set_update_mode_accepted": seed(0x62, MODE_VENDOR, 1, step(reply(MODE_VENDOR, 0x62))),
    "set_update_mode_rejected": seed(0x62, MODE_RAW, 2, step(reply(MODE_RAW, 0x62, [(3, b"\x01")]))),
    "set_update_mode_write_times_out": seed(0x62, MODE_VENDOR, 1, b"", write_status=2),
    "write_block_minor_1": seed(0x64, MODE_BOOT, 16, step(
        bytes(11) + bytes([16, 0x78, 0x56, 0x34, 0x12]) + bytes(17)), minor=1),
    "write_block_minor_1_resend_mismatch": seed(0x64, MODE_BOOT, 3, step(
        bytes(11) + bytes([4, 1, 2, 3, 4]) + bytes(17)), minor=1, resend=True),
    "write_block_minor_0": seed(0x64, MODE_BOOT, 16, step(bytes(33)), minor=0),
    "write_block_too_long": seed(0x64, MODE_BOOT, 17, b"", minor=1),
    "verify_image_correct": seed(0x65, MODE_BOOT, 0, step(reply(MODE_BOOT, 0x65))),
    "verify_image_wrong": seed(0x65, MODE_RAW, 0, step(reply(MODE_RAW, 0x65, [(4, b"\x01")]))),
    "build_time_vendor": seed(0x6F, MODE_VENDOR, 0, step(reply(
        MODE_VENDOR, 0x6F, [(4, b"Nov  5 2024 12:34:56\xe9ab")]))),
    "build_time_raw_hid": seed(0x6F, MODE_RAW, 0, step(reply(
        MODE_RAW, 0x6F, [(4, b"Nov  5 2024 12:34:56")]))),
}


def main():
    settings = CORPUS / "settings"
    settings.mkdir(parents=True, exist_ok=True)
    for name, (index, value, text) in SETTINGS.items():
        (settings / f"{name}.seed").write_bytes(bytes([index, len(value)]) + value + text)
    replies = CORPUS / "device_replies"
    replies.mkdir(parents=True, exist_ok=True)
    for name, data in REPLIES.items():
        (replies / f"{name}.seed").write_bytes(data)


if __name__ == "__main__":
    main()
