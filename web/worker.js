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

// Puts each of several files into the instance's current folder, as
// placeFile does, and tells the page how far the run has read them all.
// A name that an earlier file has taken, as two mods both named w.txt
// do, or that is `kept` for the run's own output, goes into a folder
// named by the file's place in the list ("2/w.txt"), as the program then
// names it. Returns the names to run the program on.
function placeFiles(instance, files, step, kept) {
    const FS = instance.FS;
    FS.mkdir("/work");
    FS.chdir("/work");
    const taken = new Set(kept);
    const sizes = new Map();
    let total = 0;
    const names = files.map((file, index) => {
        let name = fileName(file.name, file.otherwise);
        if (taken.has(name)) {
            FS.mkdir("/work/" + (index + 1));
            name = (index + 1) + "/" + name;
        }
        taken.add(name);
        FS.writeFile(name, file.bytes);
        sizes.set(FS.lookupPath("/work/" + name).node, file.bytes.length);
        total += file.bytes.length;
        return name;
    });
    const read = FS.read;
    const positions = new Map();
    let done = 0;
    let told = 0;
    FS.read = function (stream, buffer, offset, length, position) {
        const count = read.call(FS, stream, buffer, offset, length, position);
        if (sizes.has(stream.node) && total > 0) {
            const before = positions.get(stream) || 0;
            const now = Math.min(stream.position, sizes.get(stream.node));
            positions.set(stream, now);
            done += Math.max(0, now - before);
            if (done / total - told >= 0.01) {
                told = done / total;
                postMessage({ progress: step, done: Math.min(told, 1) });
            }
        }
        return count;
    };
    return names;
}

// diff_weapons OLD NEW, with --columns when a sheet of names is given: its
// report and what it wrote to standard error.
async function diffTables(files, options) {
    const differ = await freshInstance();
    const names = placeFiles(differ, files, "Comparing", []);
    const diffStatus = differ.ccall("run_diff_weapons", "number", ["string", "string", "string", "string", "string"],
        [names[0], names[1], options.columns ? names[2] : "", "/report", "/messages"]);
    return { diffStatus, report: readOutput(differ, "/report"), errors: readOutput(differ, "/messages") };
}

// merge_weapons -o OUT BASE MOD..., OUT named as the page saves it and
// never one of them: its report, what it wrote to standard error, and OUT when it wrote one.
async function mergeTables(files, options) {
    const merger = await freshInstance();
    const out = options.out;
    const names = placeFiles(merger, files, "Merging", [out]);
    merger.FS.writeFile("/tables", names.map((name) => name + "\0").join(""));
    const mergeStatus = merger.ccall("run_merge_weapons", "number", ["string", "string", "string", "string", "string"],
        [out, options.prefer, "/tables", "/report", "/messages"]);
    return {
        mergeStatus, report: readOutput(merger, "/report"), errors: readOutput(merger, "/messages"),
        merged: mergeStatus === 0 ? readOutput(merger, out) : null,
    };
}

// The same merge into a w.txt: OUT ends in .txt.
async function mergeIntoText(files, options) {
    const result = await mergeTables(files, { out: "w.txt", prefer: options.prefer });
    return { textStatus: result.mergeStatus, textReport: result.report, textErrors: result.errors,
        mergedText: result.merged };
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
// The tasks on several files, each file with the name it has otherwise.
const TASKS_ON_FILES = { diff: diffTables, merge: mergeTables, mergeText: mergeIntoText };

function runTask(data) {
    if (data.task in TASKS_ON_FILES) {
        const files = data.files.map((file) => ({ name: file.name, otherwise: file.otherwise,
            bytes: new Uint8Array(file.buffer) }));
        return TASKS_ON_FILES[data.task](files, data.options);
    }
    return TASKS[data.task](fileName(data.name, DEFAULT_NAMES[data.task]), new Uint8Array(data.buffer));
}

onmessage = async (event) => {
    try {
        const result = await runTask(event.data);
        const buffers = new Set(Object.values(result).filter((value) => value instanceof Uint8Array)
            .map((bytes) => bytes.buffer));
        postMessage({ result }, [...buffers]);
    } catch (error) {
        postMessage({ failure: String((error && error.message) || error) });
    }
};
