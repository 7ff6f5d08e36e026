// The page's worker: runs one program's code (weapons.js, whose module
// WEAPONS_WASM holds) on the file that the page sends, and sends back what
// it wrote, as transferable buffers. Each run is in a fresh instance of
// the module, as a process of its own; the module itself is compiled once.
// The page has two such workers, so that check_weapons and the conversion
// of one table run at the same time.
"use strict";

// What a report's lines tell of (report_lines.h).
const REPORT_ABOUT_LINES = 0;
const REPORT_ABOUT_RECORDS = 1;
const REPORT_ABOUT_SHEET_ROWS = 2;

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
    const instance = await createWeaponsModule({
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(module, imports).then((made) => receive(made, module));
            return {};
        },
        print() {},
        printErr() {},
    });
    // A file written in the instance's memory grows to twice its room, as
    // a vector does, not by an eighth, which would copy a weapon.dat of
    // 70 MB some forty times over while it is written.
    instance.MEMFS.expandFileStorage = (node, needed) => {
        const room = node.contents ? node.contents.length : 0;
        if (room < needed) {
            const grown = new Uint8Array(Math.max(needed, 2 * room, 256));
            if (node.usedBytes > 0) {
                grown.set(node.contents.subarray(0, node.usedBytes));
            }
            node.contents = grown;
        }
    };
    return instance;
}

// The name that the programs see and write in their messages: the file's
// own, unless it cannot name a file in one folder or is "-", which names
// standard input to them.
function fileName(name, otherwise) {
    const usable = typeof name === "string" && name !== "" && name !== "." && name !== ".." && name !== "-" &&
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

// check_weapons --all on the table: its report, what it wrote to
// standard error, and where each report line tells of.
async function checkTable(name, bytes) {
    const checker = await freshInstance();
    placeFile(checker, name, bytes, "Checking");
    const checkStatus = checker.ccall("run_check_weapons", "number", ["string", "string", "string"],
        [name, "/report", "/messages"]);
    const report = readOutput(checker, "/report");
    const errors = readOutput(checker, "/messages");
    checker.ccall("mark_report", "number", ["string", "string", "number", "string"],
        ["/report", name, REPORT_ABOUT_LINES, "/marks"]);
    return { checkStatus, report, errors, marks: readOutput(checker, "/marks") };
}

// The conversion of the table, and the rows of the weapon.dat it makes.
async function convertTable(name, bytes) {
    const converter = await freshInstance();
    placeFile(converter, name, bytes, "Converting");
    const conversionStatus = converter.ccall("run_conversion", "number", ["string", "string"],
        [name, "/weapon.dat"]);
    const records = readOutput(converter, "/weapon.dat");
    const rows = converter.ccall("lay_out_rows", "number", ["string", "string", "string"],
        ["/weapon.dat", "/names", "/name_ends"]);
    return {
        conversionStatus, rows, records, names: readOutput(converter, "/names"),
        nameEnds: readOutput(converter, "/name_ends"),
    };
}

// dump_weapons on the records, where each of its messages tells of, the
// records' rows, and dump_weapons --csv of them.
async function dumpRecords(name, bytes) {
    const dumper = await freshInstance();
    placeFile(dumper, name, bytes, "Reading the records");
    const dumpStatus = dumper.ccall("run_dump_weapons", "number", ["string", "string", "string"],
        [name, "/dump", "/messages"]);
    const dump = readOutput(dumper, "/dump");
    const report = readOutput(dumper, "/messages");
    dumper.ccall("mark_report", "number", ["string", "string", "number", "string"],
        ["/messages", name, REPORT_ABOUT_RECORDS, "/marks"]);
    const rows = dumper.ccall("lay_out_rows", "number", ["string", "string", "string"],
        [name, "/names", "/name_ends"]);
    // dump_weapons --csv, a run of its own.
    const sheeter = await freshInstance();
    placeFile(sheeter, name, bytes, "Reading the records");
    sheeter.ccall("run_dump_sheet", "number", ["string", "string", "string"], [name, "/sheet", "/messages"]);
    return {
        dumpStatus, rows, dump, report, sheet: readOutput(sheeter, "/sheet"), errors: new Uint8Array(0), marks: readOutput(dumper, "/marks"),
        records: bytes, names: readOutput(dumper, "/names"), nameEnds: readOutput(dumper, "/name_ends"),
    };
}

// import_weapons --all on the sheet, where each of its messages tells of,
// the sheet's rows, and, when it wrote a w.txt, the conversion of that.
async function importSheet(name, bytes) {
    const importer = await freshInstance();
    placeFile(importer, name, bytes, "Reading the sheet");
    const importStatus = importer.ccall("run_import_weapons", "number", ["string", "string", "string"],
        [name, "/imported", "/messages"]);
    const report = readOutput(importer, "/messages");
    importer.ccall("mark_report", "number", ["string", "string", "number", "string"],
        ["/messages", name, REPORT_ABOUT_SHEET_ROWS, "/marks"]);
    const rows = importer.ccall("lay_out_sheet_rows", "number", ["string", "string", "string", "string"],
        [name, "/lines", "/names", "/name_ends"]);
    const result = {
        importStatus, rows, report, errors: new Uint8Array(0), marks: readOutput(importer, "/marks"),
        lines: readOutput(importer, "/lines"), names: readOutput(importer, "/names"),
        nameEnds: readOutput(importer, "/name_ends"), table: null, records: null,
    };
    if (importStatus === 0) {
        result.table = readOutput(importer, "/imported");
        const converter = await freshInstance();
        placeFile(converter, "w.txt", result.table, "Converting");
        result.conversionStatus = converter.ccall("run_conversion", "number", ["string", "string"],
            ["w.txt", "/weapon.dat"]);
        result.records = readOutput(converter, "/weapon.dat");
    }
    return result;
}

// What a dropped file is, by check_weapons' judgement of its first block.
async function judgeFile(name, bytes) {
    const judge = await freshInstance();
    placeFile(judge, name, bytes, "Reading");
    return { judged: judge.ccall("judge_file", "number", ["string", "string", "string"],
        [name, "/report", "/messages"]) };
}

const TASKS = { check: checkTable, convert: convertTable, dump: dumpRecords, import: importSheet, judge: judgeFile };
const DEFAULT_NAMES = { check: "w.txt", convert: "w.txt", dump: "weapon.dat", import: "weapon.csv", judge: "w.txt" };

onmessage = async (event) => {
    const { task, name, buffer } = event.data;
    try {
        const result = await TASKS[task](fileName(name, DEFAULT_NAMES[task]),
            new Uint8Array(buffer));
        const buffers = new Set(Object.values(result).filter((value) => value instanceof Uint8Array)
            .map((bytes) => bytes.buffer));
        postMessage({ result }, [...buffers]);
    } catch (error) {
        postMessage({ failure: String((error && error.message) || error) });
    }
};
