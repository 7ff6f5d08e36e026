"""page_speed: holds weapons.html to the programs on the realistic table of
a million lines. In each round the page, in headless Chromium, goes from
the file chosen to its weapon.dat ready to download (the page's own
performance.now() marks, read here), then scrolls through the whole table;
in the same round
`check_weapons w.txt >/dev/null` and `convert_weapons` of the scalar
build run on the same table; the verdict is on the median of the rounds'
ratios. A long-task observer in the page holds every task on its main
thread to LONG_TASK_TARGET_MS. Exits 1 when a target is missed.

    /usr/bin/python3 bench/page_speed.py [--rounds N] [--page PAGE] [--programs BIN] [--generator GEN]

BIN holds the scalar build's convert_weapons and check_weapons
(cmake --preset scalar && cmake --build --preset scalar --target
convert_weapons check_weapons generate_table); GEN is generate_table."""

import argparse
import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "browser"))
from browser_page import BrowserPage  # noqa: E402

TABLE_LINES = 1000000
RATIO_TARGET = 3.0           # page / (check_weapons + scalar convert_weapons), at most
LONG_TASK_TARGET_MS = 100.0  # the longest task on the page's main thread, at most
# The observer reports no task under 50 ms; a longest task of 0 is none over that.
SCROLL_STEPS = 50

source = pathlib.Path(__file__).resolve().parent.parent


def timed(command, folder, stdin=None, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    subprocess.run(command, cwd=folder, input=stdin, stdout=stdout, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--page", default=str(source / "build" / "web" / "weapons.html"))
    parser.add_argument("--programs", default=str(source / "build" / "scalar" / "bin"))
    parser.add_argument("--generator", default=str(source / "build" / "default" / "bin" / "generate_table"))
    arguments = parser.parse_args()
    programs = pathlib.Path(arguments.programs).resolve()

    folder = pathlib.Path(tempfile.mkdtemp(prefix="page-speed-"))
    os.chmod(folder, 0o700)
    table = folder / "w.txt"
    with open(table, "wb") as out:
        subprocess.run([arguments.generator, str(TABLE_LINES), "1"], stdout=out, check=True)
    browser = BrowserPage(arguments.page)
    ratios = []
    longest_tasks = []
    try:
        for round_number in range(1, arguments.rounds + 1):
            native = timed([str(programs / "check_weapons"), "w.txt"], folder)
            native += timed([str(programs / "convert_weapons")], folder, stdin=b"c")
            browser.open()
            browser.driver.execute_script("""
                window.longTasks = [];
                new PerformanceObserver((list) => {
                    for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
                }).observe({ type: 'longtask', buffered: true });""")
            browser.choose(table)
            page_ms = browser.driver.execute_script("""
                const chosen = performance.getEntriesByName('file-chosen')[0].startTime;
                return performance.getEntriesByName('download-ready')[0].startTime - chosen;""")
            # The table scrolled through from top to bottom in steps, each
            # step drawn before the next.
            browser.driver.execute_async_script("""
                const done = arguments[arguments.length - 1];
                const table = document.getElementById('table');
                let step = 0;
                const next = () => {
                    if (step > SCROLL_STEPS) { requestAnimationFrame(() => done()); return; }
                    table.scrollTop = (table.scrollHeight - table.clientHeight) * step++ / SCROLL_STEPS;
                    requestAnimationFrame(() => setTimeout(next, 0));
                };
                next();""".replace("SCROLL_STEPS", str(SCROLL_STEPS)))
            tasks = browser.driver.execute_script("return window.longTasks")
            longest = max(tasks, default=0.0)
            ratio = page_ms / 1000 / native
            ratios.append(ratio)
            longest_tasks.append(longest)
            print(f"round {round_number}: page {page_ms:.0f} ms, programs {native * 1000:.0f} ms, "
                  f"ratio {ratio:.2f}, longest main-thread task {longest:.0f} ms", flush=True)
    finally:
        browser.close()
        subprocess.run(["rm", "-rf", str(folder)], check=False)
    median = statistics.median(ratios)
    longest = max(longest_tasks)
    print(f"page / (check_weapons + scalar convert_weapons): median {median:.2f} "
          f"(lowest {min(ratios):.2f}, highest {max(ratios):.2f}; target {RATIO_TARGET})")
    print(f"longest task on the page's main thread: {longest:.0f} ms (target {LONG_TASK_TARGET_MS:.0f})")
    missed = median > RATIO_TARGET or longest > LONG_TASK_TARGET_MS
    print("missed" if missed else "met")
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
