"""Puts weapons.html together: page.html with its style, its script and
the worker's script inlined, the worker holding the WebAssembly module
(weapons.wasm, as base64) and Emscripten's loader for it (weapons.js).
One file, which needs nothing else to work."""

import argparse
import base64
import pathlib
import re
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--folder", required=True, type=pathlib.Path)
    parser.add_argument("--module", required=True, type=pathlib.Path)
    parser.add_argument("--wasm", required=True, type=pathlib.Path)
    parser.add_argument("--version", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    arguments = parser.parse_args()

    def part(name):
        return (arguments.folder / name).read_text(encoding="utf-8")

    wasm = base64.b64encode(arguments.wasm.read_bytes()).decode("ascii")
    worker = ('const WEAPONS_WASM = "' + wasm + '";\n' + arguments.module.read_text(encoding="utf-8") + "\n" +
              part("worker.js"))
    script = part("page.js")
    # Inside a script element, these would end it or change how it is read.
    for name, text in (("the worker", worker), ("the script", script)):
        if re.search(r"</script|<!--|<script", text, re.IGNORECASE):
            sys.exit(f"make_page.py: {name} holds text that would end its script element")
    page = part("page.html")
    for key, value in (("@CSS@", part("page.css")), ("@WORKER@", worker), ("@SCRIPT@", script),
                       ("@VERSION@", arguments.version)):
        if key not in page:
            sys.exit(f"make_page.py: page.html has no {key}")
        page = page.replace(key, value)
    arguments.output.write_text(page, encoding="utf-8", newline="\n")


main()
