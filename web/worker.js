// The page's worker: runs the programs' code (weapons.js, whose module
// WEAPONS_WASM holds) on the file that the page sends, and sends back what
// they wrote, as transferable buffers. Each program runs in a fresh
// instance of the module, as a process of its own; the module itself is
// compiled once.
"use strict";

let compiledModule = null;

function wasmBytes() {
    const text = atob(WEAPONS_WASM);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) {
        bytes[i] = text.charCodeAt(i);
    }
    return bytes;
}

async function freshInstance() {
    if (compiledModule === null) {
        compiledModule = await WebAssembly.compile(wasmBytes());
    }
    const module = compiledModule;
    return createWeaponsModule({
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
            return {};
        },
        print() {},
        printErr() {},
    });
}

// The name that the programs see and write in their messages: the file's
// own, unless it cannot name a file in one folder.
function fileName(name, otherwise) {
    const usable = typeof name === "string" && name !== "" && name !== "." && name !== ".." &&
        !name.includes("/") && !name.includes("\0") && new TextEncoder().encode(name).length <= 200;
    return usable ? name : otherwise;
}

// Puts the file into the instance's current folder and tells the page how
// far the run has read it.
function placeFile(instance, name, bytes, step) {
    const FS = instance.FS;
    FS.mkdir("/work");
    FS.chdir("/work");
    FS.writeFile(name, bytes);
    const node = FS.lookupPath("/work/" + name).node;
    const read = FS.read;
    const size = bytes.length;
    let told = 0;
    FS.read = function (stream, buffer, offset, length, position) {
        const count = read.call(FS, stream, buffer, offset, length, position);
        if (stream.node === node && size > 0) {
            const done = stream.position / size;
            if (done - told >= 0.01) {
                told = done;
                postMessage({ progress: step, done });
            }
        }
        return count;
    };
}

function readOutput(instance, path) {
    try {
        return instance.FS.readFile(path);
    } catch (error) {
        return new Uint8Array(0);
    }
}

// The order of the table's display rows: each row (its index, from 0),
// followed by the report lines that tell of it (-1 - their index). Lines
// that tell of no row go into the summary.
function displayOrder(rows, marks) {
    const lines = marks.length / 3;
    const counts = new Uint32Array(rows + 1);
    const summary = [];
    for (let m = 0; m < lines; ++m) {
        const number = marks[3 * m];
        if (number === 0 || number > rows) {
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
        if (number !== 0 && number <= rows) {
            order[next[number]++] = -1 - m;
        }
    }
    return { order, summary: Int32Array.from(summary), marked: Int32Array.from(marked) };
}

async function checkTable(name, bytes) {
    const checker = await freshInstance();
    placeFile(checker, name, bytes, "Checking");
    const checkStatus = checker.ccall("run_check_weapons", "number", ["string", "string", "string"],
        [name, "/report", "/messages"]);
    const report = readOutput(checker, "/report");
    const errors = readOutput(checker, "/messages");
    checker.ccall("mark_report", "number", ["string", "string", "number", "string"],
        ["/report", name, 0, "/marks"]);
    const marks = readOutput(checker, "/marks");

    const converter = await freshInstance();
    placeFile(converter, name, bytes, "Converting");
    const conversionStatus = converter.ccall("run_conversion", "number", ["string", "string"],
        [name, "/weapon.dat"]);
    const records = readOutput(converter, "/weapon.dat");
    const rows = converter.ccall("lay_out_rows", "number", ["string", "string", "string"],
        ["/weapon.dat", "/names", "/name_ends"]);
    return {
        kind: "table", name, checkStatus, conversionStatus, rows, report, errors,
        marks: new Uint32Array(marks.buffer, 0, marks.length >> 2),
        records, names: readOutput(converter, "/names"), nameEnds: readOutput(converter, "/name_ends"),
    };
}

async function dumpRecords(name, bytes) {
    const dumper = await freshInstance();
    placeFile(dumper, name, bytes, "Reading the records");
    const dumpStatus = dumper.ccall("run_dump_weapons", "number", ["string", "string", "string"],
        [name, "/dump", "/messages"]);
    const dump = readOutput(dumper, "/dump");
    const report = readOutput(dumper, "/messages");
    dumper.ccall("mark_report", "number", ["string", "string", "number", "string"],
        ["/messages", name, 1, "/marks"]);
    const marks = readOutput(dumper, "/marks");
    const rows = dumper.ccall("lay_out_rows", "number", ["string", "string", "string"],
        [name, "/names", "/name_ends"]);
    return {
        kind: "records", name, dumpStatus, rows, report, dump, errors: new Uint8Array(0),
        marks: new Uint32Array(marks.buffer, 0, marks.length >> 2),
        records: bytes, names: readOutput(dumper, "/names"), nameEnds: readOutput(dumper, "/name_ends"),
    };
}

onmessage = async (event) => {
    const { kind, name, buffer } = event.data;
    const bytes = new Uint8Array(buffer);
    try {
        const result = kind === "records" ? await dumpRecords(fileName(name, "weapon.dat"), bytes)
            : await checkTable(fileName(name, "w.txt"), bytes);
        const rows = Math.max(result.rows, 0);
        const { order, summary, marked } = displayOrder(rows, result.marks);
        result.rows = rows;
        result.order = order;
        result.summary = summary;
        result.marked = marked;
        const buffers = new Set([result.report.buffer, result.errors.buffer, result.marks.buffer,
            result.records.buffer, result.names.buffer, result.nameEnds.buffer, order.buffer, summary.buffer,
            marked.buffer]);
        if (result.dump) {
            buffers.add(result.dump.buffer);
        }
        postMessage({ result }, [...buffers]);
    } catch (error) {
        postMessage({ failure: String(error && error.message || error) });
    }
};
