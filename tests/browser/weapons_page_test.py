"""weapons.html in a real browser: opened from the disk with the network
off, it shows and saves what the programs themselves write, for the
example table, names in many scripts, every table of check_weapons' own
tests, a hostile table and a large one, the sheets LibreOffice saved, and
the diff and the merge of tables; a name is text, never markup; and a
person with a keyboard alone reaches the download.

    weapons_page_test.py --page weapons.html --programs BIN --source DIR

BIN holds the native build's convert_weapons, check_weapons, dump_weapons,
import_weapons, diff_weapons, merge_weapons and generate_table, whose
output the page's is held to."""

import argparse
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from browser_page import BrowserPage  # noqa: E402

# Problems looked at on the page, from the first, for each table; the
# report as a whole is compared through its download.
PROBLEMS_LOOKED_AT = 12
# Tabs that may lie between one control and the next one wanted.
TABS_MAX = 20
RECORD_SIZE = 73
# Rows drawn may be the view's and a few around it, never the table's.
ROWS_DRAWN_MAX = 200

arguments = None
browser = None
scratch = None


def setUpModule():
    global browser, scratch
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="weapons-page-tables-"))
    os.chmod(scratch, 0o700)
    browser = BrowserPage(arguments.page)


def tearDownModule():
    if browser is not None:
        browser.close()
    subprocess.run(["rm", "-rf", str(scratch)], check=False)


def program(name):
    return str(pathlib.Path(arguments.programs).resolve() / name)


def run(command, folder, stdin=b""):
    return subprocess.run(command, cwd=folder, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)


class Native:
    """What the programs write for a table, run in a folder of its own."""

    def __init__(self, name, table):
        self.folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
        self.table = self.folder / name
        self.table.write_bytes(table)
        (self.folder / "w.txt").write_bytes(table)
        conversion = run([program("convert_weapons")], self.folder, b"c")
        assert conversion.returncode == 0, conversion.stdout
        self.weapon_dat = (self.folder / "weapon.dat").read_bytes()
        self.report = run([program("check_weapons"), "--all", "--", name], self.folder).stdout
        self.records = self.folder / "records.dat"
        self.records.write_bytes(self.weapon_dat)
        self.dump_records()

    def dump_records(self):
        """What dump_weapons prints for records.dat, and what dump_weapons --csv writes to a file."""
        dump = run([program("dump_weapons"), "--", self.records.name], self.folder)
        self.dump, self.dump_messages = dump.stdout, dump.stderr
        sheet = run([program("dump_weapons"), "--csv", "-o", "records.csv", "--", self.records.name], self.folder)
        assert sheet.returncode in (0, 1), sheet.stderr
        self.sheet = (self.folder / "records.csv").read_bytes()

    def messages_by_number(self, text, shown_name, before_number):
        """Each numbered line's messages, as the page shows them beside it."""
        told = {}
        prefix = shown_name + before_number
        for line in text.decode("utf-8", "replace").splitlines():
            if not line.startswith(prefix):
                continue
            number, _, message = line[len(prefix):].partition(": ")
            if number.isdigit():
                told.setdefault(int(number), []).append(message)
        return told


def generated(lines, seed, *extra):
    result = run([program("generate_table"), str(lines), str(seed), *extra], scratch)
    assert result.returncode == 0
    return result.stdout


def shown_rows():
    """The rows drawn: their line (or record) numbers and their messages."""
    rows = browser.driver.execute_script("""
        return [...document.querySelectorAll('#table-rows > .row')].map((row) => [
            row.classList.contains('message') ? 'message' : 'row',
            row.classList.contains('message') ? row.querySelector('.text').textContent
                                               : row.querySelector('.number').textContent,
            row.classList.contains('current')]);""")
    return rows


def current_messages():
    """The number of the row that the problem buttons went to, and the messages under it."""
    found = None
    messages = []
    under_current = False
    for kind, text, current in shown_rows():
        if kind == "row":
            under_current = current
            found = int(text) if current else found
        elif under_current:
            messages.append(text)
    return found, messages


def next_problem(number):
    """Presses Next problem and waits until row `number` is the current row."""
    browser.driver.find_element(By.ID, "next-problem").click()
    browser.wait(lambda driver: current_messages()[0] == number, message=f"Next problem did not reach {number}")
    return current_messages()


def problem_count_shown():
    status = browser.driver.find_element(By.ID, "status").text
    if "no line reported" in status:
        return 0
    words = status.split()
    return int(words[1])


def press(key):
    """A key pressed on the keyboard, for whatever has the focus."""
    ActionChains(browser.driver).send_keys(key).perform()


def tab_to(element_id):
    """Presses Tab until the element with `element_id` has the focus."""
    for _ in range(TABS_MAX):
        active = browser.driver.switch_to.active_element
        if active.get_attribute("id") == element_id:
            return active
        press(Keys.TAB)
    raise AssertionError(f"{element_id} not reached with Tab")


class TablesTest(unittest.TestCase):
    def setUp(self):
        browser.open()

    def check_table(self, name, table):
        native = Native(name, table)
        browser.choose(native.table)
        self.assertEqual(browser.download("download", "weapon.dat"), native.weapon_dat,
                         "weapon.dat is not what convert_weapons writes")
        self.assertEqual(browser.download("download-report", "report.txt"), native.report,
                         "the report is not what check_weapons --all writes")
        told = native.messages_by_number(native.report, name, ":")
        self.assertEqual(problem_count_shown(), len(told))
        lines = table.count(b"\n") + (0 if table.endswith(b"\n") or table == b"" else 1)
        summary = browser.driver.find_element(By.ID, "summary").text.splitlines()
        self.assertEqual(summary[0], f"{lines} line" + ("" if lines == 1 else "s"))
        self.assertIn(native.report.decode("utf-8", "replace").splitlines()[-1], summary)
        # The first problems, reached with the page's own button, each line's
        # messages beside it as check_weapons words them.
        for number in sorted(told)[:PROBLEMS_LOOKED_AT]:
            self.assertEqual(next_problem(number), (number, told[number]))

        self.check_records(native)

    def check_records(self, native):
        browser.choose(native.records, "records")
        self.assertEqual(browser.download("download", "w.txt"), native.dump,
                         "the w.txt is not what dump_weapons prints")
        self.assertEqual(browser.download("download-csv", "records.csv"), native.sheet,
                         "the CSV is not what dump_weapons --csv writes")
        records = len(native.records.read_bytes()) // RECORD_SIZE
        summary = browser.driver.find_element(By.ID, "summary").text.splitlines()
        self.assertEqual(summary[0], f"{records} record" + ("" if records == 1 else "s"))
        dumped = native.messages_by_number(native.dump_messages, native.records.name, ": record ")
        # A message of no whole record (one cut short) is in the summary.
        for line in native.dump_messages.decode("utf-8", "replace").splitlines():
            number = line.partition(": record ")[2].partition(":")[0]
            if not number.isdigit() or int(number) > records:
                self.assertIn(line, summary)
        for number in sorted(dumped)[:PROBLEMS_LOOKED_AT]:
            if number <= records:
                self.assertEqual(next_problem(number), (number, dumped[number]))

    def test_example_table(self):
        self.check_table("w.txt", (pathlib.Path(arguments.source) / "examples" / "w.txt").read_bytes())

    def test_check_weapons_tables(self):
        for path in sorted((pathlib.Path(arguments.source) / "tests" / "fixtures" / "check").glob("*.txt")):
            with self.subTest(table=path.name):
                self.check_table(path.name, path.read_bytes())

    def test_hostile_table(self):
        self.check_table("hostile.txt", generated(20000, 7, "hostile"))

    def test_large_table(self):
        table = generated(100000, 3)
        self.check_table("w.txt", table)
        # Only the rows in view are drawn, and the keys reach both ends.
        self.assertLess(len(shown_rows()), ROWS_DRAWN_MAX)
        path = pathlib.Path(tempfile.mkdtemp(dir=scratch)) / "w.txt"
        path.write_bytes(table)
        browser.choose(path)
        grid = browser.driver.find_element(By.ID, "table")
        grid.send_keys(Keys.END)
        browser.wait(lambda driver: shown_rows()[-1][1] == "100000", message="End did not reach the last line")
        self.assertLess(len(shown_rows()), ROWS_DRAWN_MAX)
        grid.send_keys(Keys.HOME)
        browser.wait(lambda driver: shown_rows()[0][1] == "1", message="Home did not reach the first line")

    def test_damaged_weapon_dat(self):
        # Records of random bytes, names with no zero byte among them, and
        # a last record cut short.
        generator = random.Random(5)
        data = bytes(generator.randrange(256) for _ in range(RECORD_SIZE * 40 + 30))
        native = Native("w.txt", b"")
        native.records.write_bytes(data)
        native.dump_records()
        self.assertIn(b"the file ends inside it", native.dump_messages)
        self.check_records(native)

    def test_progress_for_large_files(self):
        # Each change of the progress bar, seen as it happens.
        watch = """
            window.progressSeen = [];
            const area = document.getElementById('progress-area');
            const bar = document.getElementById('progress');
            new MutationObserver(() => window.progressSeen.push([area.hidden, bar.value])).observe(
                area, { attributes: true, subtree: true });"""
        for lines, shown in ((40000, True), (1000, False)):
            with self.subTest(lines=lines):
                browser.open()
                browser.driver.execute_script(watch)
                path = pathlib.Path(tempfile.mkdtemp(dir=scratch)) / "w.txt"
                path.write_bytes(generated(lines, 4))
                browser.choose(path)
                seen = browser.driver.execute_script("return window.progressSeen")
                self.assertEqual(any(not hidden for hidden, _ in seen), shown)
                if shown:
                    values = [value for hidden, value in seen if not hidden]
                    self.assertGreater(max(values), 0.9)


def sheet_messages(report, shown_name):
    """Each sheet line's messages as import_weapons words them after the cell's column, as the page shows them."""
    told = {}
    prefix = shown_name + ":"
    for line in report.decode("utf-8", "replace").splitlines():
        if not line.startswith(prefix):
            continue
        number, _, rest = line[len(prefix):].partition(":")
        if not number.isdigit():
            continue
        column, _, message = rest.partition(": ")
        if rest.startswith(" "):
            message = rest[1:]
        elif not column.isdigit():
            continue
        told.setdefault(int(number), []).append(message)
    return told


class SheetsTest(unittest.TestCase):
    """Sheets as LibreOffice saved them, read as import_weapons --all reads them."""

    def setUp(self):
        browser.open()

    def check_sheet(self, path):
        folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
        sheet = folder / path.name
        sheet.write_bytes(path.read_bytes())
        imported = run([program("import_weapons"), "--all", "-o", "imported.txt", "--", sheet.name], folder)
        browser.choose(sheet, "sheet")
        self.assertEqual(browser.download("download-report", "report.txt"), imported.stderr,
                         "the report is not what import_weapons --all writes")
        told = sheet_messages(imported.stderr, sheet.name)
        for number in sorted(told)[:PROBLEMS_LOOKED_AT]:
            self.assertEqual(next_problem(number), (number, told[number]))
        summary = browser.driver.find_element(By.ID, "summary").text.splitlines()
        buttons = [browser.driver.find_element(By.ID, name) for name in ("download", "download-records")]
        if imported.returncode != 0:
            self.assertEqual(imported.returncode, 1, imported.stderr)
            self.assertIn(imported.stderr.decode("utf-8", "replace").splitlines()[-1], summary)
            self.assertFalse(any(button.is_displayed() for button in buttons))
            return imported.stderr, None
        table = (folder / "imported.txt").read_bytes()
        self.assertEqual(browser.download("download", "w.txt"), table, "the w.txt is not what import_weapons writes")
        native = Native("w.txt", table)
        self.assertEqual(browser.download("download-records", "weapon.dat"), native.weapon_dat,
                         "weapon.dat is not what convert_weapons writes of the w.txt")
        return imported.stderr, table

    def test_libreoffice_exports(self):
        sheets = pathlib.Path(arguments.source) / "tests" / "fixtures" / "sheets"
        expected = {
            "example-comma.csv": "example.w.txt", "example-semicolon.csv": "example.w.txt",
            "example-tab.tsv": "example.w.txt", "example-quoted.csv": "example.w.txt",
            "example-unicode.txt": "example.w.txt", "notes-comma.csv": "notes.w.txt",
            "refusals-formulas.csv": "refusals-formulas.all.err",
            # Its zeros left blank, which only --empty-is-zero takes, and
            # every mistake told in full, not as in its condensed report.
            "blank-zeros-comma.csv": None, "refusals-values.csv": None,
            "example.xlsx": None, "example.ods": None,
        }
        for name, beside in expected.items():
            with self.subTest(sheet=name):
                report, table = self.check_sheet(sheets / name)
                if beside is not None:
                    self.assertEqual(table if table is not None else report, (sheets / beside).read_bytes())

    def test_rows_shown(self):
        path = pathlib.Path(tempfile.mkdtemp(dir=scratch)) / "names.csv"
        path.write_bytes("Name,A,B,C,D,E,F,G,H,I,J,K\n"
                         "<img src=x onerror=alert(1)>,1,2,3,4,5,6,7,8,9,10,11\n"
                         "\"Long_sword, \"\"fine\"\"\",1,2,3,4,5,6,7,8,9,10,11\n"
                         "سيف,1, 3.5 ,3,4,5,6,7,8,9,10,11\n".encode())
        self.check_sheet(path)
        rows = browser.driver.execute_script("""
            return [...document.querySelectorAll('#table-rows > .row:not(.message)')].map((row) => [
                row.querySelector('.number').textContent, row.querySelector('.name bdi').textContent,
                [...row.querySelectorAll('.value')].map((value) => value.textContent)]);""")
        numbers = [str(n) for n in range(1, 12)]
        self.assertEqual(rows[1:], [
            ["2", "<img src=x onerror=alert(1)>", numbers],
            ["3", 'Long sword, "fine"', numbers],
            ["4", "سيف", ["1", "3.5", *numbers[2:]]],
        ])
        self.assertEqual(browser.driver.find_elements(By.CSS_SELECTOR, "#table img, #table script"), [])
        with self.assertRaises(NoAlertPresentException):
            browser.driver.switch_to.alert.text


class DropTest(unittest.TestCase):
    def test_dropped_file_read_as_what_it_is(self):
        source = pathlib.Path(arguments.source)
        sheets = source / "tests" / "fixtures" / "sheets"
        cases = [
            ("w.txt", source / "examples" / "w.txt", "w.txt: "),
            ("table.csv", source / "examples" / "w.txt", "Sheet: "),
            ("weapon.dat", source / "tests" / "fixtures" / "example-weapon.dat", "weapon.dat: "),
            # By check_weapons' judgement of what they hold.
            ("records.bin", source / "tests" / "fixtures" / "example-weapon.dat", "weapon.dat: "),
            ("unicode.txt", sheets / "example-unicode.txt", "Sheet: "),
            ("comma.txt", sheets / "example-comma.csv", "Sheet: "),
            ("semicolon", sheets / "example-semicolon.csv", "Sheet: "),
            ("workbook.xlsx", sheets / "example.xlsx", "Sheet: "),
            ("problems.txt", source / "tests" / "fixtures" / "check" / "problems.txt", "w.txt: "),
        ]
        for name, fixture, title in cases:
            with self.subTest(file=name):
                browser.open()
                path = pathlib.Path(tempfile.mkdtemp(dir=scratch)) / name
                path.write_bytes(fixture.read_bytes())
                browser.drop(path)
                self.assertEqual(browser.driver.find_element(By.ID, "result-title").text, title + name)


def changed_table(table, line, value, to):
    """`table` with value `value` (from 1) of line `line` (from 1) made `to`, that line's words one space apart."""
    lines = table.decode().splitlines()
    words = lines[line - 1].split()
    words[value] = str(to)
    lines[line - 1] = " ".join(words)
    return ("\n".join(lines) + "\n").encode()


def placed(files):
    """The files, each (path in a folder, bytes), written into a folder of their own, which is returned."""
    folder = pathlib.Path(tempfile.mkdtemp(dir=scratch))
    for name, data in files:
        (folder / name).parent.mkdir(parents=True, exist_ok=True)
        (folder / name).write_bytes(data)
    return folder


def run_button(button_id):
    """Presses the button that runs a view and waits until the page is done."""
    browser.driver.execute_script("document.body.dataset.state = 'chosen'")
    browser.driver.find_element(By.ID, button_id).click()
    browser.wait_done()


def choose_files(field_id, *paths):
    browser.driver.find_element(By.ID, field_id).send_keys("\n".join(str(path) for path in paths))


def summary_lines():
    return browser.driver.find_element(By.ID, "summary").text.splitlines()


def report_rows():
    """The report's lines drawn in the table."""
    return browser.driver.execute_script("""
        return [...document.querySelectorAll('#table-rows > .row.line .text')].map((line) => line.textContent);""")


class DiffTest(unittest.TestCase):
    """Two tables compared as diff_weapons OLD NEW compares them."""

    def setUp(self):
        browser.open()

    def check_diff(self, files, old, new, columns=None, swap=False):
        folder = placed(files)
        choose_files("diff-old", folder / (new if swap else old))
        choose_files("diff-new", folder / (old if swap else new))
        if columns is not None:
            choose_files("diff-columns", folder / columns)
        if swap:
            browser.driver.find_element(By.ID, "diff-swap").click()
        run_button("diff-run")
        native = run([program("diff_weapons"), *(["--columns", columns] if columns else []), "--", old, new], folder)
        self.assertEqual(browser.download("download-report", "report.txt"), native.stdout,
                         "the report is not what diff_weapons writes")
        summary = summary_lines()
        self.assertTrue(summary[0].startswith(f"Status {native.returncode}: "), summary)
        self.assertEqual(summary[1:], native.stderr.decode().splitlines())
        lines = native.stdout.decode().splitlines()
        self.assertEqual(report_rows()[:PROBLEMS_LOOKED_AT], lines[:PROBLEMS_LOOKED_AT])
        return native

    def test_as_diff_weapons(self):
        source = pathlib.Path(arguments.source)
        example = (source / "examples" / "w.txt").read_bytes()
        changed = changed_table(changed_table(example, 3, 3, 2), 13, 11, 9).replace(b"Hand_axe", b"Hatchet")
        diff = source / "tests" / "fixtures" / "diff"
        problems = source / "tests" / "fixtures" / "check" / "problems.txt"
        columns = b"Name,Attack,Defence,Hands,Weight,Range,Reach,Speed,Magic,Price,Tier,Kind\n"
        cases = [
            ("a changed copy", [("w.txt", example), ("changed.txt", changed)], "w.txt", "changed.txt", None, 1),
            ("text and binary of one table", [("w.txt", example), ("weapon.dat", Native("w.txt", example).weapon_dat)],
             "w.txt", "weapon.dat", None, 0),
            ("names of the values", [("w.txt", example), ("changed.txt", changed), ("names.csv", columns)],
             "w.txt", "changed.txt", "names.csv", 1),
            ("a record inserted", [(name, (diff / name).read_bytes()) for name in ("inserted.old.txt",
                                                                                   "inserted.new.txt")],
             "inserted.old.txt", "inserted.new.txt", None, 1),
            # The notice of lines that would not convert as written, on standard error.
            ("lines not as written", [("problems.txt", problems.read_bytes()),
                                      ("weapon.dat", Native("w.txt", problems.read_bytes()).weapon_dat)],
             "problems.txt", "weapon.dat", None, 0),
            ("every record removed", [("w.txt", example), ("empty.dat", b"")], "w.txt", "empty.dat", None, 1),
        ]
        for case, files, old, new, columns, status in cases:
            with self.subTest(case=case):
                native = self.check_diff(files, old, new, columns)
                self.assertEqual(native.returncode, status, native.stderr)
        with self.subTest(case="NEW and OLD swapped"):
            browser.open()
            native = self.check_diff(cases[0][1], "changed.txt", "w.txt", swap=True)
            self.assertIn("Hatchet", native.stdout.decode())

    def test_html_name_is_text(self):
        old = b"<img_src=x_onerror=alert(1)> 1 2 3 4 5 6 7 8 9 10 11\n"
        self.check_diff([("old.txt", old), ("new.txt", old.replace(b" 1 2", b" 5 2"))], "old.txt", "new.txt")
        self.assertEqual(report_rows(), ["record 1 (<img src=x onerror=alert(1)>): value 1: 1 -> 5"])
        self.assertEqual(browser.driver.find_elements(By.CSS_SELECTOR, "#table img, #table script"), [])
        with self.assertRaises(NoAlertPresentException):
            browser.driver.switch_to.alert.text


class MergeTest(unittest.TestCase):
    """Mods merged as merge_weapons -o OUT BASE MOD... merges them, and what it writes."""

    def setUp(self):
        browser.open()

    def merge(self, files, tables, prefer=""):
        """The page's merge of `tables`, BASE first, by the keyboard, and merge_weapons' run on them into
        weapon.dat and into w.txt, in a folder that holds `files` as the page names them."""
        folder = placed(files)
        choose_files("merge-base", folder / tables[0])
        choose_files("merge-mods", *(folder / table for table in tables[1:]))
        if prefer:
            Select(browser.driver.find_element(By.ID, "merge-prefer")).select_by_value(prefer)
        browser.driver.execute_script("document.body.dataset.state = 'chosen'")
        tab_to("merge-run")
        press(Keys.ENTER)
        browser.wait_done()
        named = [table.replace("/", os.sep) for table in tables]
        natives = {}
        for out in ("weapon.dat", "w.txt"):
            native = run([program("merge_weapons"), "-o", out, *(["--prefer", prefer] if prefer else []), "--",
                          *named], folder)
            written = folder / out
            natives[out] = (native, written.read_bytes() if written.exists() else None)
            if written.exists():
                written.unlink()
        native = natives["weapon.dat"][0]
        self.assertEqual(browser.download("download-report", "report.txt"), native.stdout,
                         "the report is not what merge_weapons writes")
        summary = summary_lines()
        self.assertTrue(summary[0].startswith(f"Status {native.returncode}: "), summary)
        self.assertEqual(summary[1:len(native.stderr.decode().splitlines()) + 1], native.stderr.decode().splitlines())
        for button, out in (("download", "weapon.dat"), ("download-table", "w.txt")):
            written = natives[out][1]
            shown = browser.driver.find_element(By.ID, button).is_displayed()
            self.assertEqual(shown, written is not None, f"{button} for {out}")
            if written is not None:
                tab_to(button)
                press(Keys.ENTER)
                self.assertEqual(browser.downloaded(out), written, f"{out} is not what merge_weapons -o {out} writes")
        return native

    def test_two_mods(self):
        example = (pathlib.Path(arguments.source) / "examples" / "w.txt").read_bytes()
        first = changed_table(example, 2, 3, 4)
        second = Native("w.txt", changed_table(example, 2, 5, 7).replace(b"Spear", b"Pike")).weapon_dat
        # Both mods named w.txt, and BASE weapon.dat, the merge's own
        # output: the page puts the later ones in folders of their own.
        native = self.merge([("1/weapon.dat", Native("w.txt", example).weapon_dat), ("w.txt", first),
                             ("3/w.txt", second)], ["1/weapon.dat", "w.txt", "3/w.txt"])
        self.assertEqual(native.returncode, 0, native.stdout)

    def test_conflict(self):
        example = (pathlib.Path(arguments.source) / "examples" / "w.txt").read_bytes()
        files = [("base.txt", example), ("a.txt", changed_table(example, 4, 1, 15)),
                 ("b.dat", Native("w.txt", changed_table(example, 4, 1, 16)).weapon_dat)]
        tables = ["base.txt", "a.txt", "b.dat"]
        native = self.merge(files, tables)
        self.assertEqual(native.returncode, 1)
        self.assertIn(b"record 4 (Great sword): value 1: base 14, a.txt 15, b.dat 16", native.stdout)
        for prefer in ("first", "last"):
            with self.subTest(prefer=prefer):
                browser.open()
                self.assertEqual(self.merge(files, tables, prefer).returncode, 0)


class NamesTest(unittest.TestCase):
    def setUp(self):
        browser.open()

    def test_names_shown_by_the_rule(self):
        values = b" 1 2 3 4 5 6 7 8 9 10 11\n"
        cases = [
            ("Épée".encode(), "Épée"),
            ("Ж_Щ_Ъ".encode(), "Ж Щ Ъ"),
            ("剣_神".encode(), "剣 神"),
            ("سيف".encode(), "سيف"),
            ("חרב_2".encode(), "חרב 2"),
            ("🗡️_Dagger".encode(), "🗡️ Dagger"),
            (b"Rock\x92s", "Rock\\x92s"),
            (b"C1\xc2\x9bname", "C1\\xC2\\x9Bname"),
            ("Long\u202esword".encode(), "Long\\u{202E}sword"),
            ("Isolated\u2067name".encode(), "Isolated\\u{2067}name"),
            (b"Cut\xe2\x82", "Cut\\xE2\\x82"),
            (b"Tab\x7fDEL", "Tab\\x7FDEL"),
        ]
        path = pathlib.Path(tempfile.mkdtemp(dir=scratch)) / "w.txt"
        path.write_bytes(b"".join(name + values for name, _ in cases))
        browser.choose(path)
        shown = browser.driver.execute_script("""
            return [...document.querySelectorAll('#table-rows > .row:not(.message) .name bdi')].map(
                (name) => [name.textContent, name.dir]);""")
        self.assertEqual([name for name, _ in shown[:len(cases)]], [text for _, text in cases])
        self.assertTrue(all(direction == "auto" for _, direction in shown))
        # Their weapon.dat as a sheet: the names whole, with the mark only
        # when all of them are UTF-8.
        for table in (b"".join(name + values for name, _ in cases if name.decode("utf-8", "ignore").encode() == name),
                      path.read_bytes()):
            native = Native("w.txt", table)
            browser.choose(native.records, "records")
            self.assertEqual(browser.download("download-csv", "records.csv"), native.sheet)

    def test_html_name_is_text(self):
        path = pathlib.Path(tempfile.mkdtemp(dir=scratch)) / "w.txt"
        path.write_bytes(b"<img_src=x_onerror=alert(1)> 1 2 3 4 5 6 7 8 9 10 11\n"
                         b"<script>alert(2)</script> 1 2 3 4 5 6 7 8 9 10 11\n")
        browser.choose(path)
        names = browser.driver.execute_script("""
            return [...document.querySelectorAll('#table-rows .name bdi')].map((name) => name.textContent);""")
        self.assertEqual(names, ["<img src=x onerror=alert(1)>", "<script>alert(2)</script>"])
        self.assertEqual(browser.driver.find_elements(By.CSS_SELECTOR, "#table img, #table script"), [])
        with self.assertRaises(NoAlertPresentException):
            browser.driver.switch_to.alert.text


class KeyboardTest(unittest.TestCase):
    def test_choose_and_download_by_keyboard(self):
        browser.open()
        table = (pathlib.Path(arguments.source) / "examples" / "w.txt").read_bytes()
        native = Native("w.txt", table)
        chooser = tab_to("table-file")
        browser.choose_with(chooser, native.table)
        tab_to("download")
        press(Keys.ENTER)
        self.assertEqual(browser.downloaded("weapon.dat"), native.weapon_dat)
        tab_to("table")
        press(Keys.END)
        browser.wait(lambda driver: shown_rows()[-1][1] == "13", message="End did not reach the last line")


def brightness(color):
    """The mean of a CSS rgb() colour's three parts, 0 to 255."""
    parts = color[color.index("(") + 1:color.index(")")].split(",")
    return sum(float(part) for part in parts[:3]) / 3


class ReadingTest(unittest.TestCase):
    def tearDown(self):
        browser.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})

    def test_dark_colour_scheme(self):
        browser.driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
            "features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        browser.open()
        browser.choose(pathlib.Path(arguments.source) / "tests" / "fixtures" / "check" / "problems.txt")
        colours = browser.driver.execute_script("""
            const body = getComputedStyle(document.body);
            const message = getComputedStyle(document.querySelector('#table-rows .message'));
            return [body.backgroundColor, body.color, message.backgroundColor, message.color];""")
        background, text, message_background, message_text = (brightness(colour) for colour in colours)
        self.assertLess(background, 64)
        self.assertGreater(text, 192)
        self.assertGreater(message_text - message_background, 96)

    def test_twice_the_size(self):
        # A window of 1280 by 800 at 200%: half as many CSS pixels, each
        # drawn with two.
        browser.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": 640, "height": 400, "deviceScaleFactor": 2, "mobile": False})
        browser.open()
        browser.choose(pathlib.Path(arguments.source) / "examples" / "w.txt")
        fits = browser.driver.execute_script("""
            const page = document.documentElement;
            const button = document.getElementById('download').getBoundingClientRect();
            return [page.scrollWidth <= page.clientWidth, button.right <= page.clientWidth,
                    document.querySelectorAll('#table-rows > .row').length];""")
        self.assertEqual(fits[:2], [True, True])
        self.assertGreater(fits[2], 0)
        # The table scrolls sideways within itself, and shows its last row.
        tab_to("table")
        press(Keys.END)
        browser.wait(lambda driver: shown_rows()[-1][1] == "13", message="End did not reach the last line")


class NetworkTest(unittest.TestCase):
    def test_no_request_leaves_the_machine(self):
        browser.open()
        browser.choose(pathlib.Path(arguments.source) / "examples" / "w.txt")
        page = browser.page.as_uri()
        for url in browser.requests():
            scheme = urllib.parse.urlsplit(url).scheme
            with self.subTest(url=url):
                self.assertIn(scheme, ("file", "blob", "data", "chrome"))
                if scheme == "file":
                    self.assertEqual(url, page)
        self.assertTrue(browser.driver.execute_script("return navigator.onLine === false"))


def main():
    global arguments
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True)
    parser.add_argument("--programs", required=True)
    parser.add_argument("--source", required=True)
    arguments, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], *rest], verbosity=2)


if __name__ == "__main__":
    main()
