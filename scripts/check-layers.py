#!/usr/bin/env python3
"""Fails when an #include "..." points up the layers of the source tree, or an #include <...>
brings a toolkit into a folder that is meant to build without it.

A folder of src/ includes its own headers and those of the folders beneath it (LAYERS); nothing
under src/ includes from tests/, bench/ or fuzz/. A test folder includes its own headers,
tests/support and src/; fuzz/ and bench/ their own and src/. A toolkit's headers (TOOLKITS) are
included only by the folders of src/ and tests/ that are written for it. Every offending line is
printed as FILE:LINE: #include ...: why, and the exit status is 1 when there is any.

  scripts/check-layers.py [SOURCE_ROOT]    (default: the checkout that holds this script)
  scripts/check-layers.py --self-test      (the rules on a small made-up tree)
"""
import pathlib
import re
import sys
import tempfile

# Each folder of src/ and the folders directly beneath it; a folder may include everything
# beneath those too. A folder not named here follows its nearest named parent (src/ui/res is
# ui); a new top-level folder needs a row before it may include anything.
LAYERS = {
    "base": (),
    "messaging": ("base",),
    "firmware": ("base",),
    "settings": ("base",),
    "hid": ("base",),
    "hid/linux": ("hid",),
    "hid/windows": ("hid",),
    "hid/webhid": ("hid",),
    # The emulated bootloader checks CRCs and reads the flashed image's identity block.
    "hid/sim": ("hid", "firmware"),
    "protocol": ("hid", "firmware", "settings", "messaging"),
    "ui": ("protocol",),
    # A view's program picks the device backend, as the command line does.
    "ui/qt": ("ui", "hid/linux", "hid/sim"),
    "ui/win32": ("ui", "hid/windows", "hid/sim"),
    # The page's program, with the emulated keyboard compiled in for its try-out mode.
    "ui/web": ("ui", "hid/webhid", "hid/sim"),
    "cli": ("protocol", "hid/linux", "hid/windows", "hid/sim"),
    "uhid": ("hid/sim",),
}

# The headers of each toolkit and the folders written for it (with everything beneath them).
# Only these make a view or a page; every other folder builds without the toolkit, so the core,
# the command line and their tests build on any platform. The operating system's own headers
# (windows.h, unistd.h) are not toolkits: the *_posix/*_win32 files include them. bench/ measures
# the Qt log list, so only src/ and tests/ are held to this.
TOOLKITS = {
    "Qt": (re.compile(r"^Q[A-Za-z]*(/|$)"), ("src/ui/qt", "tests/ui_qt")),
    "the Win32 controls": (re.compile(r"^(commctrl|commdlg|windowsx|gdiplus|uxtheme)\.h$", re.I),
                           ("src/ui/win32", "tests/ui_win32")),
    "emscripten": (re.compile(r"^emscripten(/|\.h$)"), ("src/ui/web", "src/hid/webhid")),
}

SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".h", ".hpp", ".inl"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s*<([^>]+)>")
# Written by the build (Qt's moc, uic, rcc), so never in the tree.
GENERATED = re.compile(r"(^|/)(moc_[^/]*|ui_[^/]*\.h|qrc_[^/]*|[^/]*\.moc)$")


def below(folder):
    """The folders `folder` may include besides itself."""
    seen = set()
    pending = list(LAYERS[folder])
    while pending:
        name = pending.pop()
        if name not in seen:
            seen.add(name)
            pending.extend(LAYERS[name])
    return seen


def layer_of(folder):
    """The named folder that a folder of src/ (relative, '/'-separated) belongs to, or None."""
    while folder:
        if folder in LAYERS:
            return folder
        folder = folder.rpartition("/")[0]
    return None


def resolve(root, source, include, search):
    """The file an #include "..." of `source` reaches, searching its own folder first as the
    compiler does, then the include roots in `search`; None when it names no file of the tree."""
    for base in [source.parent] + search:
        candidate = (base / include).resolve()
        if candidate.is_file():
            return candidate
    return None


def unlisted(folder):
    return "%s has no row in the layer table of %s" % (folder.as_posix(), pathlib.Path(__file__).name)


def judge(root, source, include):
    """Why `include` in `source` breaks the rules, or None when it keeps them."""
    src, tests = root / "src", root / "tests"
    home = source.relative_to(root).parts[0]
    search = [tests / "support", src] if home == "tests" else [src]
    target = resolve(root, source, include, search)
    if target is None:
        if GENERATED.search(include):
            return None
        if home == "tests":
            return ("names no header of this folder, tests/support or src/ (a helper that more "
                    "than one test folder uses belongs in tests/support)")
        return "names no header of this folder or src/"
    try:
        reached = target.relative_to(root)
    except ValueError:
        return "reaches outside the source tree"

    if home == "src":
        folder = layer_of(source.parent.relative_to(src).as_posix())
        if folder is None:
            return unlisted(source.parent.relative_to(root))
        if reached.parts[0] != "src":
            return "src/ never includes from %s/" % reached.parts[0]
        to = layer_of(target.parent.relative_to(src).as_posix())
        if to is None:
            return unlisted(target.parent.relative_to(root))
        if to == folder or to in below(folder):
            return None
        allowed = ", ".join(sorted(below(folder))) or "nothing of the project"
        return "%s may not include %s (it may include %s)" % (folder, to, allowed)

    if reached.parts[0] == "src":
        return None
    if home == "tests":
        own = source.relative_to(root).parts[:2]
        if reached.parts[:2] in (own, ("tests", "support")):
            return None
        return "a test folder includes only its own headers, tests/support and src/, not %s" % (
            reached.parent.as_posix())
    if reached.parts[0] == home:
        return None
    return "%s/ includes only its own headers and src/, not %s" % (home, reached.parent.as_posix())


def judge_system(root, source, include):
    """Why `<include>` in `source` brings in a toolkit its folder is not written for, or None."""
    relative = source.relative_to(root)
    if relative.parts[0] not in ("src", "tests"):
        return None
    folder = relative.parent.as_posix()
    for toolkit, (headers, folders) in TOOLKITS.items():
        if headers.search(include):
            if any(folder == home or folder.startswith(home + "/") for home in folders):
                return None
            return "a header of %s, which only %s include" % (toolkit, ", ".join(folders))
    return None


def check(root):
    """Every offending include line under root, as printable lines."""
    problems = []
    for tree in ("src", "tests", "bench", "fuzz"):
        for source in sorted((root / tree).rglob("*")):
            if source.suffix not in SOURCE_SUFFIXES or not source.is_file():
                continue
            text = source.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                match = INCLUDE.match(line)
                if match:
                    why, shown = judge(root, source, match.group(1)), '"%s"' % match.group(1)
                else:
                    match = SYSTEM_INCLUDE.match(line)
                    if not match:
                        continue
                    why, shown = judge_system(root, source, match.group(1)), "<%s>" % match.group(1)
                if why:
                    problems.append("%s:%d: #include %s: %s" % (
                        source.relative_to(root).as_posix(), number, shown, why))
    return problems


# (folder of the including file, the include, whether it keeps the rules); <...> is a system
# include, anything else a "..." one.
SELF_TEST_CASES = [
    ("src/base", "base/b.h", True),
    ("src/base", "messaging/m.h", False),
    ("src/messaging", "base/b.h", True),
    ("src/firmware", "messaging/m.h", False),
    ("src/settings", "firmware/f.h", False),
    ("src/hid", "hid/h.h", True),
    ("src/hid", "h.h", True),
    ("src/hid", "hid/sim/s.h", False),
    ("src/hid", "messaging/m.h", False),
    ("src/hid/linux", "base/b.h", True),
    ("src/hid/linux", "hid/sim/s.h", False),
    ("src/hid/sim", "firmware/f.h", True),
    ("src/hid/sim", "settings/st.h", False),
    ("src/protocol", "messaging/m.h", True),
    ("src/protocol", "hid/linux/l.h", False),
    ("src/protocol", "ui/u.h", False),
    ("src/ui", "base/b.h", True),
    ("src/ui", "hid/sim/s.h", False),
    ("src/ui", "ui/qt/q.h", False),
    ("src/ui/res", "ui/u.h", True),
    ("src/ui/qt", "protocol/p.h", True),
    ("src/ui/qt", "hid/linux/l.h", True),
    ("src/ui/qt", "cli/c.h", False),
    ("src/ui/qt", "dialog.moc", True),
    ("src/cli", "hid/sim/s.h", True),
    ("src/cli", "ui/u.h", False),
    ("src/uhid", "hid/sim/s.h", True),
    ("src/uhid", "protocol/p.h", False),
    ("src/protocol", "../../tests/support/t.h", False),
    ("src/protocol", "t.h", False),
    ("src/elsewhere", "base/b.h", False),
    ("src/cli", "elsewhere/n.h", False),
    ("tests/engine", "e.h", True),
    ("tests/engine", "t.h", True),
    ("tests/engine", "hid/linux/l.h", True),
    ("tests/fault_matrix", "e.h", False),
    ("tests/fault_matrix", "../engine/e.h", False),
    ("tests/support", "t.h", True),
    ("fuzz", "protocol/p.h", True),
    ("fuzz", "../tests/support/t.h", False),
    ("bench", "bench_helper.h", True),
    ("bench", "../fuzz/z.h", False),
    ("src/ui/qt", "<QDialog>", True),
    ("src/ui/qt", "<QtWidgets/QDialog>", True),
    ("src/ui/res", "<QImage>", False),
    ("src/ui", "<QString>", False),
    ("src/base", "<windows.h>", True),
    ("src/base", "<shlobj.h>", True),
    ("src/cli", "<commctrl.h>", False),
    ("src/ui/win32", "<CommCtrl.h>", True),
    ("tests/ui_win32", "<windowsx.h>", True),
    ("tests/ui", "<QTest>", False),
    ("tests/ui_qt", "<QTest>", True),
    ("src/hid/webhid", "<emscripten/threading.h>", True),
    ("src/protocol", "<emscripten.h>", False),
    ("src/ui", "<queue>", True),
    ("bench", "<QApplication>", True),
]
SELF_TEST_HEADERS = [
    "src/base/b.h", "src/messaging/m.h", "src/firmware/f.h", "src/settings/st.h", "src/hid/h.h",
    "src/hid/linux/l.h", "src/hid/sim/s.h", "src/protocol/p.h", "src/ui/u.h", "src/ui/qt/q.h",
    "src/cli/c.h", "src/elsewhere/n.h", "tests/support/t.h", "tests/engine/e.h", "fuzz/z.h", "bench/bench_helper.h",
]


def self_test():
    with tempfile.TemporaryDirectory() as scratch:
        root = pathlib.Path(scratch).resolve()
        for header in SELF_TEST_HEADERS:
            (root / header).parent.mkdir(parents=True, exist_ok=True)
            (root / header).write_text("#pragma once\n")
        expected = {}
        for number, (folder, include, keeps) in enumerate(SELF_TEST_CASES):
            source = root / folder / ("case%d.cpp" % number)
            source.parent.mkdir(parents=True, exist_ok=True)
            shown = include if include.startswith("<") else '"%s"' % include
            source.write_text("// case %d\n#include %s\n" % (number, shown))
            expected[source.relative_to(root).as_posix()] = (folder, include, keeps)
        offending = {line.split(":", 1)[0] for line in check(root)}
        wrong = [(folder, include, keeps) for path, (folder, include, keeps) in expected.items()
                 if keeps == (path in offending)]
    for folder, include, keeps in wrong:
        print("self-test: %s including \"%s\" should %s" % (
            folder, include, "pass" if keeps else "be reported"))
    if not wrong:
        print("self-test: %d cases as expected" % len(SELF_TEST_CASES))
    return 1 if wrong else 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) > 2 or (len(argv) == 2 and argv[1].startswith("-")):
        print("usage: %s [SOURCE_ROOT] | --self-test" % argv[0], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1] if len(argv) > 1 else pathlib.Path(__file__).parent.parent)
    problems = check(root.resolve())
    for line in problems:
        print(line)
    if problems:
        print("%d include(s) against the layers" % len(problems), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
