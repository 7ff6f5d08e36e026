// The page: hands the chosen file to the worker, which runs the programs'
// code on it, and shows what they made: the table, each message on its
// line, and the downloads. Only the rows in view are in the page.
"use strict";

const VALUE_COUNT = 11;
const NAME_FIELD_SIZE = 51;
const RECORD_SIZE = 73;
// The texts of a sheet's row (sheet_rows.h): its name and eleven values.
const SHEET_ROW_TEXTS = 12;
// Files past this size show a progress bar while they are read and checked.
const PROGRESS_FROM_BYTES = 1024 * 1024;
// Rows drawn beyond the view on each side, so that a small scroll shows
// no gap before the next drawing.
const ROWS_AROUND = 8;
// Browsers cap the height of an element; past this many pixels the
// scroll bar stands for the rows in proportion instead of one to one.
const HIGHEST_SPACE = 8000000;
// The first block of a dropped file, which check_weapons judges the whole
// file by (INPUT_BLOCK_SIZE, input/file_byte_source.h).
const JUDGED_BYTES = 128 * 1024;
// The FileKind (file_kinds.h) of a dropped file, as the page reads it.
const KIND_OF_FILE = ["table", "records", "sheet"];

const element = (id) => document.getElementById(id);
const decoder = new TextDecoder("utf-8");
const workerSource = URL.createObjectURL(new Blob([element("worker-source").textContent],
    { type: "text/javascript" }));
// Two workers: check_weapons in one while the conversion runs in the other.
const workers = [new Worker(workerSource), new Worker(workerSource)];

let view = null;
let rowHeight = 0;
let firstShown = 0;
// The row that the problem buttons went to last, -1 before.
let current = -1;
let drawing = false;
let working = false;
// The file being read: its tasks' results as they come, and their progress.
let pending = null;

function setState(state, text) {
    document.body.dataset.state = state;
    element("status").textContent = text;
}

function showProgress(step, done) {
    element("progress-label").textContent = step;
    element("progress").value = done;
}

function reportLine(data, index) {
    const start = data.marks[3 * index + 1];
    const end = index + 1 < data.marks.length / 3 ? data.marks[3 * (index + 1) + 1] - 1 : lineEnd(data.report, start);
    return { whole: decoder.decode(data.report.subarray(start, end)),
        message: decoder.decode(data.report.subarray(data.marks[3 * index + 2], end)) };
}

function lineEnd(bytes, start) {
    const feed = bytes.indexOf(10, start);
    return feed < 0 ? bytes.length : feed;
}

function textOf(data, index) {
    const start = index === 0 ? 0 : data.nameEnds[index - 1];
    return decoder.decode(data.names.subarray(start, data.nameEnds[index]));
}

function nameOf(data, row) {
    return textOf(data, data.kind === "sheet" ? row * SHEET_ROW_TEXTS : row);
}

// A record's value, or a sheet's value cell as it stands.
function valueOf(data, row, index) {
    if (data.kind === "sheet") {
        return textOf(data, row * SHEET_ROW_TEXTS + 1 + index);
    }
    return String(data.values.getInt16(row * RECORD_SIZE + NAME_FIELD_SIZE + 2 * index, true));
}

// The number shown for a row: a sheet's row by the line it starts on.
function numberOf(data, row) {
    return data.kind === "sheet" ? data.lines[row] : row + 1;
}

function span(className, text) {
    const cell = document.createElement("span");
    cell.className = className;
    cell.setAttribute("role", "cell");
    cell.textContent = text;
    return cell;
}

// The views of a program's report, one row a line of it.
const REPORT_VIEWS = new Set(["diff", "merge"]);

// Shows the result's rows from the first, in a table sized for all of
// them, of which only those in view are drawn.
function showRows(data) {
    element("result").hidden = false;
    drawHead(data.kind);
    measureRow();
    element("table-space").style.height = spaceHeight(data.order.length) + "px";
    // All the rows, for a screen reader.
    element("table").setAttribute("aria-rowcount", String(data.order.length + 1));
    element("table").scrollTop = 0;
    firstShown = 0;
    current = -1;
    draw();
}

function drawHead(kind) {
    const head = element("table-head");
    head.replaceChildren();
    if (REPORT_VIEWS.has(kind)) {
        const number = span("number", "Line");
        const text = span("text", kind === "diff" ? "What differs" : "The merge");
        number.setAttribute("role", "columnheader");
        text.setAttribute("role", "columnheader");
        head.append(number, text);
        return;
    }
    const number = span("number", kind === "records" ? "Record" : "Line");
    const name = span("name", "Name");
    number.setAttribute("role", "columnheader");
    name.setAttribute("role", "columnheader");
    head.append(number, name);
    for (let i = 1; i <= VALUE_COUNT; ++i) {
        const value = span("value", String(i));
        value.setAttribute("role", "columnheader");
        value.setAttribute("aria-label", "value " + i);
        head.append(value);
    }
}

// A line of a program's report, as text: the names in it are escaped by
// the program, and shown as they stand, never as markup.
function drawReportLine(data, at, row) {
    row.className = "row line";
    row.append(span("number", String(at + 1)));
    const start = data.lineStarts[at];
    const end = at + 1 < data.lineStarts.length ? data.lineStarts[at + 1] - 1 : lineEnd(data.report, start);
    const text = span("text", decoder.decode(data.report.subarray(start, end)));
    text.dir = "ltr";
    row.append(text);
    return row;
}

function drawRow(data, at) {
    const entry = data.order[at];
    const row = document.createElement("div");
    row.setAttribute("role", "row");
    row.setAttribute("aria-rowindex", String(at + 2));
    if (REPORT_VIEWS.has(data.kind)) {
        return drawReportLine(data, at, row);
    }
    if (entry < 0) {
        const line = reportLine(data, -1 - entry);
        row.className = "row message";
        row.append(span("number", ""));
        const text = span("text", line.message);
        text.dir = "ltr";
        text.title = line.whole;
        row.append(text);
        return row;
    }
    row.className = at + 1 < data.order.length && data.order[at + 1] < 0 ? "row marked" : "row";
    if (at === current) {
        row.classList.add("current");
        row.setAttribute("aria-current", "true");
    }
    row.dataset.row = String(numberOf(data, entry));
    row.append(span("number", String(numberOf(data, entry))));
    const name = span("name", "");
    const isolated = document.createElement("bdi");
    isolated.dir = "auto";
    isolated.textContent = nameOf(data, entry);
    name.append(isolated);
    row.append(name);
    for (let i = 0; i < VALUE_COUNT; ++i) {
        row.append(span("value", valueOf(data, entry, i)));
    }
    return row;
}

function measureRow() {
    const probe = document.createElement("div");
    probe.className = "row";
    probe.append(span("number", "0"));
    element("table-rows").append(probe);
    rowHeight = probe.getBoundingClientRect().height || 24;
    probe.remove();
}

function visibleRows() {
    const table = element("table");
    return Math.max(1, Math.floor((table.clientHeight - element("table-head").offsetHeight) / rowHeight));
}

function spaceHeight(total) {
    return Math.min(total * rowHeight, HIGHEST_SPACE);
}

function lastFirst() {
    return Math.max(0, view.order.length - visibleRows());
}

// The first row in view for a scroll position, and the position for a
// first row: one to one, or in proportion past HIGHEST_SPACE.
function firstForScroll(scrollTop) {
    const total = view.order.length;
    if (total * rowHeight <= HIGHEST_SPACE) {
        return Math.min(Math.floor(scrollTop / rowHeight), lastFirst());
    }
    const range = spaceHeight(total) - (element("table").clientHeight - element("table-head").offsetHeight);
    return Math.min(Math.round(Math.min(scrollTop / Math.max(range, 1), 1) * lastFirst()), lastFirst());
}

function scrollForFirst(first) {
    const total = view.order.length;
    if (total * rowHeight <= HIGHEST_SPACE) {
        return first * rowHeight;
    }
    const range = spaceHeight(total) - (element("table").clientHeight - element("table-head").offsetHeight);
    return lastFirst() === 0 ? 0 : (first / lastFirst()) * range;
}

function draw() {
    drawing = false;
    if (view === null) {
        return;
    }
    const table = element("table");
    const total = view.order.length;
    firstShown = firstForScroll(table.scrollTop);
    const from = Math.max(0, firstShown - ROWS_AROUND);
    const to = Math.min(total, firstShown + visibleRows() + ROWS_AROUND);
    const rows = element("table-rows");
    const drawn = [];
    for (let at = from; at < to; ++at) {
        drawn.push(drawRow(view, at));
    }
    rows.replaceChildren(...drawn);
    // The rows sit where the scroll position shows them.
    const offset = total * rowHeight <= HIGHEST_SPACE ? from * rowHeight
        : table.scrollTop - (firstShown - from) * rowHeight;
    rows.style.transform = "translateY(" + Math.max(0, offset) + "px)";
}

function drawSoon() {
    if (!drawing) {
        drawing = true;
        requestAnimationFrame(draw);
    }
}

function showFirst(first) {
    const table = element("table");
    table.scrollTop = scrollForFirst(Math.max(0, Math.min(first, lastFirst())));
    drawSoon();
}

function onTableKey(event) {
    if (view === null) {
        return;
    }
    const page = Math.max(1, visibleRows() - 1);
    const moves = { ArrowDown: 1, ArrowUp: -1, PageDown: page, PageUp: -page };
    if (event.key in moves) {
        showFirst(firstShown + moves[event.key]);
    } else if (event.key === "Home") {
        showFirst(0);
    } else if (event.key === "End") {
        showFirst(lastFirst());
    } else {
        return;
    }
    event.preventDefault();
}

// The next (or previous) row with a message after (or before) the
// current one, which becomes the current row, shown in view.
function goToProblem(step) {
    const marked = view.marked;
    let low = 0;
    let high = marked.length;
    while (low < high) {
        const middle = (low + high) >> 1;
        if (step > 0 ? marked[middle] <= current : marked[middle] < current) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const index = step > 0 ? low : low - 1;
    if (index < 0 || index >= marked.length) {
        element("status").textContent = step > 0 ? "No problem after this line" : "No problem before this line";
        return;
    }
    current = marked[index];
    const row = numberOf(view, view.order[current]);
    element("status").textContent = "Problem " + (index + 1) + " of " + marked.length + ": line " + row;
    if (current < firstShown || current >= firstShown + visibleRows() - 1) {
        showFirst(current);
    } else {
        drawSoon();
    }
}

function download(bytes, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

// The CSV of a weapon.dat is saved under the file's own name with .csv,
// or as weapon.csv.
function sheetName(name) {
    const stem = name.replace(/\.[^.]*$/, "");
    return stem === "" || stem === "-" ? "weapon.csv" : stem + ".csv";
}

function summaryItem(text) {
    const item = document.createElement("li");
    item.textContent = text;
    item.dir = "ltr";
    return item;
}

function conversionText(status) {
    switch (status) {
    case 0: return null;
    case -1: return "error reading the table: weapon.dat holds the records of the lines before the error";
    case -2: return "error writing weapon.dat";
    default: return "error opening the table";
    }
}

const TITLES = { table: "w.txt: ", records: "weapon.dat: ", sheet: "Sheet: " };
const COUNTED = { table: ["line", "lines"], records: ["record", "records"], sheet: ["row", "rows"] };

function showResult(data) {
    if (data.kind !== "sheet") {
        data.values = new DataView(data.records.buffer, data.records.byteOffset, data.records.byteLength);
    }
    data.nameEnds = new Uint32Array(data.nameEnds.buffer, 0, data.nameEnds.byteLength >> 2);
    view = data;
    const isTable = data.kind === "table";
    const isSheet = data.kind === "sheet";
    element("result-title").textContent = TITLES[data.kind] + data.name;
    const summary = element("summary");
    summary.replaceChildren();
    summary.append(summaryItem(data.rows + " " + COUNTED[data.kind][data.rows === 1 ? 0 : 1]));
    for (const index of data.summary) {
        summary.append(summaryItem(reportLine(data, index).whole));
    }
    const errors = decoder.decode(data.errors);
    for (const line of errors.split("\n").filter((line) => line !== "")) {
        summary.append(summaryItem(line));
    }
    if ((isTable || (isSheet && data.importStatus === 0)) && conversionText(data.conversionStatus) !== null) {
        summary.append(summaryItem(conversionText(data.conversionStatus)));
    }
    const downloadButton = element("download");
    downloadButton.textContent = isTable ? "Download weapon.dat" : "Download w.txt";
    // A refused sheet has no w.txt: import_weapons writes none.
    const imported = isSheet && data.importStatus === 0;
    downloadButton.hidden = isSheet && !imported;
    element("download-records").hidden = !imported;
    element("download-table").hidden = true;
    element("download-report").hidden = data.kind === "records";
    element("download-csv").hidden = data.kind !== "records";
    element("next-problem").hidden = data.marked.length === 0;
    element("previous-problem").hidden = data.marked.length === 0;
    showRows(data);
    const problems = data.marked.length;
    const sheetState = imported ? "Ready: the w.txt and its weapon.dat are ready to download"
        : "Ready: the sheet is refused, its mistakes shown on their rows; nothing to download";
    setState("ready", isSheet ? sheetState : isTable
        ? (problems === 0 ? "Ready: no line reported; weapon.dat is ready to download"
            : "Ready: " + problems + (problems === 1 ? " line" : " lines") + " with problems; weapon.dat is ready to download")
        : "Ready: the w.txt is ready to download");
    performance.mark("download-ready");
}

// Where each line of a report starts.
function lineStartsOf(bytes) {
    const starts = [];
    for (let at = 0; at < bytes.length; at = bytes.indexOf(10, at) + 1 || bytes.length) {
        starts.push(at);
    }
    return Uint32Array.from(starts);
}

const DIFF_STATUS = ["Status 0: the records are the same", "Status 1: the records differ",
    "Status 2: an error; the tables were not compared"];
const MERGE_STATUS = ["Status 0: merged", "Status 1: conflicts; nothing merged",
    "Status 2: an error; nothing merged"];

// The view of diff_weapons' or merge_weapons' report: its lines in the
// table, its status, what it wrote to standard error and the downloads of
// what the merge wrote.
function showReport(data) {
    data.lineStarts = lineStartsOf(data.report);
    data.order = { length: data.lineStarts.length };
    data.marked = [];
    view = data;
    const isDiff = data.kind === "diff";
    const status = isDiff ? data.diffStatus : data.mergeStatus;
    element("result-title").textContent = data.title;
    const summary = element("summary");
    summary.replaceChildren();
    summary.append(summaryItem((isDiff ? DIFF_STATUS : MERGE_STATUS)[status] || "Status " + status));
    for (const line of decoder.decode(data.errors).split("\n").filter((line) => line !== "")) {
        summary.append(summaryItem(line));
    }
    const merged = !isDiff && status === 0 && data.merged !== null;
    const mergedText = merged && data.textStatus === 0 && data.mergedText !== null;
    if (merged && !mergedText) {
        // Why the merged table has no w.txt, as merge_weapons -o w.txt
        // tells it: the records it cannot hold, or an error.
        const told = decoder.decode(data.textStatus === 1 ? data.textReport : data.textErrors).split("\n")
            .filter((line) => line !== "");
        const why = told.length > 0 ? told[told.length - 1] : "status " + data.textStatus;
        summary.append(summaryItem("No w.txt: " + why));
    }
    const downloadButton = element("download");
    downloadButton.textContent = "Download weapon.dat";
    downloadButton.hidden = !merged;
    element("download-table").hidden = !mergedText;
    element("download-records").hidden = true;
    element("download-csv").hidden = true;
    element("download-report").hidden = false;
    element("next-problem").hidden = true;
    element("previous-problem").hidden = true;
    showRows(data);
    const lines = data.lineStarts.length;
    const told = lines + (lines === 1 ? " line" : " lines");
    if (isDiff) {
        setState("ready", status === 0 ? "Ready: the records are the same"
            : status === 1 ? "Ready: the records differ, in " + told : "Ready: the tables could not be compared");
    } else {
        setState("ready", merged ? "Ready: merged; weapon.dat is ready to download"
            : status === 1 ? "Ready: conflicts, told in the report; nothing to download"
                : "Ready: the tables could not be merged; nothing to download");
    }
    performance.mark("download-ready");
}

// The order of the table's display rows: each row (its index, from 0),
// followed by the report lines that tell of it (-1 - their index). Lines
// that tell of no row go into the summary.
// A sheet's rows are told of by the line each starts on.
function displayOrder(rows, marks, lineStarts) {
    const lines = marks.length / 3;
    const counts = new Uint32Array(rows + 1);
    const summary = [];
    const rowOf = new Map();
    if (lineStarts !== undefined) {
        lineStarts.forEach((line, index) => rowOf.set(line, index + 1));
    }
    const told = (number) => (lineStarts === undefined ? (number <= rows ? number : 0) : rowOf.get(number) || 0);
    for (let m = 0; m < lines; ++m) {
        marks[3 * m] = told(marks[3 * m]);
    }
    for (let m = 0; m < lines; ++m) {
        const number = marks[3 * m];
        if (number === 0) {
            summary.push(m);
        } else {
            ++counts[number];
        }
    }
    const order = new Int32Array(rows + lines - summary.length);
    const next = new Uint32Array(rows + 1);
    const marked = [];
    let at = 0;
    for (let row = 1; row <= rows; ++row) {
        order[at] = row - 1;
        if (counts[row] !== 0) {
            marked.push(at);
        }
        next[row] = at + 1;
        at += 1 + counts[row];
    }
    for (let m = 0; m < lines; ++m) {
        const number = marks[3 * m];
        if (number !== 0) {
            order[next[number]++] = -1 - m;
        }
    }
    return { order, summary, marked };
}

function finish() {
    working = false;
    element("progress-area").hidden = true;
}

function taskDone(index, message) {
    if (pending === null) {
        return;
    }
    if (message.failure !== undefined) {
        pending = null;
        finish();
        setState("failed", "The file could not be read: " + message.failure);
        return;
    }
    if (pending.judging !== undefined) {
        const file = pending.judging;
        pending = null;
        working = false;
        readFile(file, KIND_OF_FILE[message.result.judged] || "table");
        return;
    }
    Object.assign(pending.result, message.result);
    if (--pending.left > 0) {
        return;
    }
    const data = pending.result;
    pending = null;
    finish();
    if (REPORT_VIEWS.has(data.kind)) {
        showReport(data);
        return;
    }
    data.rows = Math.max(data.rows, 0);
    data.marks = new Uint32Array(data.marks.buffer, 0, data.marks.byteLength >> 2);
    if (data.kind === "sheet") {
        data.lines = new Uint32Array(data.lines.buffer, 0, data.lines.byteLength >> 2);
    }
    Object.assign(data, displayOrder(data.rows, data.marks, data.kind === "sheet" ? data.lines : undefined));
    showResult(data);
}

function taskProgress(index, message) {
    if (pending !== null && pending.judging === undefined) {
        pending.done[index] = message.done;
        const done = pending.done.reduce((sum, part) => sum + part, 0);
        showProgress(message.progress, done / pending.tasks);
    }
}

workers.forEach((worker, index) => {
    worker.onmessage = (event) => {
        if (event.data.progress !== undefined) {
            taskProgress(index, event.data);
        } else {
            taskDone(index, event.data);
        }
    };
});

const WORKING = { table: "Checking and converting ", records: "Reading the records of ",
    sheet: "Importing the sheet " };
const TASKS_OF = { table: ["check", "convert"], records: ["dump"], sheet: ["import"] };

// Starts the work on `size` bytes read from the files named `title`,
// unless the work before is still going on.
function startWork(size, title) {
    if (working) {
        setState(document.body.dataset.state, "Still working on the file before; wait for it to finish");
        return false;
    }
    working = true;
    performance.clearMarks();
    performance.mark("file-chosen");
    element("progress-area").hidden = size <= PROGRESS_FROM_BYTES;
    showProgress("Reading", 0);
    setState("working", "Reading " + title);
    return true;
}

function readFailed(why) {
    working = false;
    element("progress-area").hidden = true;
    setState("failed", "The file could not be read: " + why);
}

function readFile(file, kind) {
    if (!startWork(file.size, file.name)) {
        return;
    }
    const reader = new FileReader();
    reader.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) {
            showProgress("Reading", event.loaded / event.total);
        }
    };
    reader.onerror = () => readFailed(reader.error ? reader.error.message : "unknown error");
    reader.onload = () => {
        setState("working", WORKING[kind] + file.name);
        const tasks = TASKS_OF[kind];
        pending = { result: { kind, name: file.name }, left: tasks.length, tasks: tasks.length,
            done: tasks.map(() => 0) };
        tasks.forEach((task, index) => {
            // Each worker gets a buffer of its own, the last one the file's.
            const buffer = index + 1 < tasks.length ? reader.result.slice(0) : reader.result;
            workers[index].postMessage({ task, name: file.name, buffer }, [buffer]);
        });
    };
    reader.readAsArrayBuffer(file);
}

// Runs the tasks on several files at once, each task in a worker of its
// own with buffers of its own.
function readFiles(kind, title, files, tasks) {
    if (!startWork(files.reduce((sum, chosenFile) => sum + chosenFile.file.size, 0), title)) {
        return;
    }
    Promise.all(files.map((chosenFile) => chosenFile.file.arrayBuffer())).then((buffers) => {
        setState("working", (kind === "diff" ? "Comparing " : "Merging ") + title);
        pending = { result: { kind, title, name: title }, left: tasks.length, tasks: tasks.length,
            done: tasks.map(() => 0) };
        tasks.forEach((task, index) => {
            const own = buffers.map((buffer) => (index + 1 < tasks.length ? buffer.slice(0) : buffer));
            workers[index].postMessage({ task: task.task, options: task.options,
                files: files.map((chosenFile, at) => ({ name: chosenFile.file.name, otherwise: chosenFile.otherwise,
                    buffer: own[at] })) }, own);
        });
    }, (error) => readFailed((error && error.message) || "unknown error"));
}

// The files of the diff and merge views, as chosen.
const comparing = { old: null, new: null, columns: null };
const merging = { base: null, mods: [] };

function showChosen() {
    const nameOr = (file, otherwise) => (file === null ? otherwise : file.name);
    element("diff-chosen").textContent = "OLD: " + nameOr(comparing.old, "not chosen") + "; NEW: " +
        nameOr(comparing.new, "not chosen") + "; names of the values: " + nameOr(comparing.columns, "value 1 to 11");
    element("diff-run").disabled = comparing.old === null || comparing.new === null;
    element("merge-chosen").textContent = "BASE: " + nameOr(merging.base, "not chosen") + "; mods: " +
        (merging.mods.length === 0 ? "none chosen" : merging.mods.map((file) => file.name).join(", "));
    element("merge-run").disabled = merging.base === null || merging.mods.length === 0;
}

function chooseInto(input, take) {
    input.addEventListener("change", () => {
        take([...input.files]);
        input.value = "";
        showChosen();
    });
}

chooseInto(element("diff-old"), (files) => { comparing.old = files[0] || comparing.old; });
chooseInto(element("diff-new"), (files) => { comparing.new = files[0] || comparing.new; });
chooseInto(element("diff-columns"), (files) => { comparing.columns = files[0] || comparing.columns; });
chooseInto(element("merge-base"), (files) => { merging.base = files[0] || merging.base; });
chooseInto(element("merge-mods"), (files) => { merging.mods.push(...files); });
element("diff-swap").addEventListener("click", () => {
    [comparing.old, comparing.new] = [comparing.new, comparing.old];
    showChosen();
});
element("diff-no-columns").addEventListener("click", () => {
    comparing.columns = null;
    showChosen();
});
element("merge-no-mods").addEventListener("click", () => {
    merging.mods = [];
    showChosen();
});
element("diff-run").addEventListener("click", () => {
    if (comparing.old === null || comparing.new === null) {
        return;
    }
    const files = [{ file: comparing.old, otherwise: "old" }, { file: comparing.new, otherwise: "new" }];
    if (comparing.columns !== null) {
        files.push({ file: comparing.columns, otherwise: "columns.csv" });
    }
    readFiles("diff", "Compared: " + comparing.old.name + " \u2192 " + comparing.new.name, files,
        [{ task: "diff", options: { columns: comparing.columns !== null } }]);
});
element("merge-run").addEventListener("click", () => {
    if (merging.base === null || merging.mods.length === 0) {
        return;
    }
    const files = [{ file: merging.base, otherwise: "base" },
        ...merging.mods.map((file, index) => ({ file, otherwise: "mod" + (index + 1) }))];
    const prefer = element("merge-prefer").value;
    readFiles("merge", "Merged: " + [merging.base, ...merging.mods].map((file) => file.name).join(" + "), files,
        [{ task: "merge", options: { out: "weapon.dat", prefer } }, { task: "mergeText", options: { prefer } }]);
});
showChosen();

function chosen(input, kind) {
    input.addEventListener("change", () => {
        if (input.files.length > 0) {
            readFile(input.files[0], kind);
        }
        input.value = "";
    });
}

chosen(element("table-file"), "table");
chosen(element("records-file"), "records");
chosen(element("sheet-file"), "sheet");
element("download").addEventListener("click", () => {
    if (view !== null) {
        if (view.kind === "merge") {
            download(view.merged, "weapon.dat");
        } else if (view.kind === "table") {
            download(view.records, "weapon.dat");
        } else if (view.kind === "sheet") {
            download(view.table, "w.txt");
        } else {
            download(view.dump, "w.txt");
        }
    }
});
element("download-table").addEventListener("click", () => view !== null && download(view.mergedText, "w.txt"));
element("download-records").addEventListener("click", () => view !== null && download(view.records, "weapon.dat"));
element("download-csv").addEventListener("click", () => view !== null && download(view.sheet, sheetName(view.name)));
element("download-report").addEventListener("click", () => view !== null && download(view.report, "report.txt"));
element("next-problem").addEventListener("click", () => goToProblem(1));
element("previous-problem").addEventListener("click", () => goToProblem(-1));
element("table").addEventListener("scroll", drawSoon);
element("table").addEventListener("keydown", onTableKey);
window.addEventListener("resize", () => {
    if (view !== null) {
        measureRow();
        element("table-space").style.height = spaceHeight(view.order.length) + "px";
        drawSoon();
    }
});
// A dropped file is read by its name: a .csv or .tsv as a sheet, a .dat
// as a weapon.dat; any other by what check_weapons makes of its first
// block (file_kinds.h).
function readDropped(file) {
    if (/\.(csv|tsv)$/i.test(file.name)) {
        readFile(file, "sheet");
    } else if (/\.dat$/i.test(file.name)) {
        readFile(file, "records");
    } else if (!working) {
        working = true;
        setState("working", "Reading " + file.name);
        file.slice(0, JUDGED_BYTES).arrayBuffer().then((buffer) => {
            pending = { judging: file };
            workers[0].postMessage({ task: "judge", name: file.name, buffer }, [buffer]);
        }, () => {
            working = false;
            setState("failed", "The file could not be read");
        });
    } else {
        readFile(file, "table");
    }
}

document.addEventListener("dragover", (event) => {
    event.preventDefault();
    document.body.classList.add("dropping");
});
document.addEventListener("dragleave", () => document.body.classList.remove("dropping"));
document.addEventListener("drop", (event) => {
    event.preventDefault();
    document.body.classList.remove("dropping");
    const file = event.dataTransfer.files[0];
    if (file !== undefined) {
        readDropped(file);
    }
});
setState("idle", "Choose a file to begin.");
