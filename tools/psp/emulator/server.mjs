// The page's web server: 127.0.0.1 only, on a port the system picks. Every
// answer carries the cross-origin isolation headers (the emulator's threads
// need SharedArrayBuffer), nothing is cached, and no path leaves its root.
//
//   /                  the page (page/index.html)
//   /page/FILE         the page's own scripts
//   /data/FILE         the emulator's front end (its data/ folder)
//   /data/cores/FILE   the PSP core package (core, assets, build report)
//   /game/NAME         the program to boot
//   /ms0/list          the memory stick's files as JSON: [{path, size}]
//   /ms0/file/PATH     one of them (the folder's files below `ms0Prefix`, such
//                      as "PSP/MUSIC/" for a plain music folder)
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".json": "application/json",
    ".wasm": "application/wasm",
};

// Every file below `root` (links followed, each folder once), as paths
// relative to it with "/" between the parts, in byte order.
export function listTree(root) {
    const found = [];
    const seen = new Set();
    const walk = (folder, prefix) => {
        const stat = fs.statSync(folder);
        const key = `${stat.dev}:${stat.ino}`;
        if (seen.has(key)) return;
        seen.add(key);
        for (const name of fs.readdirSync(folder).sort()) {
            const full = path.join(folder, name);
            let entry;
            try {
                entry = fs.statSync(full);
            } catch {
                continue;  // a dangling link
            }
            const relative = prefix + name;
            if (entry.isDirectory()) walk(full, relative + "/");
            else if (entry.isFile()) found.push({ path: relative, size: entry.size });
        }
    };
    walk(root, "");
    return found;
}

// The file below `root` that `relative` names, or null when it would leave it.
function inside(root, relative) {
    const decoded = decodeURIComponent(relative);
    const full = path.resolve(root, "." + path.sep + decoded);
    const base = path.resolve(root);
    if (full !== base && !full.startsWith(base + path.sep)) return null;
    return full;
}

export function startServer({ pageDir, dataDir, coreDir, program, ms0Dir, ms0Prefix = "" }) {
    const routes = [
        ["/page/", pageDir],
        ["/data/cores/", coreDir],
        ["/data/", dataDir],
    ];
    const programName = path.basename(program);
    const ms0Files = ms0Dir ? listTree(ms0Dir).map((f) => ({ path: ms0Prefix + f.path, size: f.size })) : [];
    const ms0Route = "/ms0/file/" + ms0Prefix.split("/").map(encodeURIComponent).join("/");

    const send = (response, status, type, body) => {
        response.writeHead(status, {
            "Content-Type": type,
            "Content-Length": Buffer.byteLength(body),
            "Cross-Origin-Opener-Policy": "same-origin",
            "Cross-Origin-Embedder-Policy": "require-corp",
            "Cross-Origin-Resource-Policy": "same-origin",
            "Cache-Control": "no-store",
        });
        response.end(body);
    };
    const sendFile = (response, file, method) => {
        fs.stat(file, (error, stat) => {
            if (error || !stat.isFile()) return send(response, 404, "text/plain", "not found\n");
            response.writeHead(200, {
                "Content-Type": TYPES[path.extname(file)] || "application/octet-stream",
                "Content-Length": stat.size,
                "Cross-Origin-Opener-Policy": "same-origin",
                "Cross-Origin-Embedder-Policy": "require-corp",
                "Cross-Origin-Resource-Policy": "same-origin",
                "Cache-Control": "no-store",
            });
            if (method === "HEAD") return response.end();
            fs.createReadStream(file).pipe(response);
        });
    };

    const server = http.createServer((request, response) => {
        const url = new URL(request.url, "http://127.0.0.1");
        const where = url.pathname;
        if (request.method !== "GET" && request.method !== "HEAD")
            return send(response, 405, "text/plain", "method not allowed\n");
        if (where === "/" || where === "/index.html")
            return sendFile(response, path.join(pageDir, "index.html"), request.method);
        if (where === "/game/" + encodeURIComponent(programName))
            return sendFile(response, program, request.method);
        if (where === "/ms0/list") return send(response, 200, TYPES[".json"], JSON.stringify(ms0Files));
        if (where.startsWith(ms0Route) && ms0Dir) {
            const file = inside(ms0Dir, where.slice(ms0Route.length));
            if (file) return sendFile(response, file, request.method);
        }
        for (const [prefix, root] of routes) {
            if (!where.startsWith(prefix)) continue;
            const file = inside(root, where.slice(prefix.length));
            if (file) return sendFile(response, file, request.method);
            break;
        }
        send(response, 404, "text/plain", "not found\n");
    });
    return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            resolve({ server, origin: `http://127.0.0.1:${port}`, gamePath: "/game/" + encodeURIComponent(programName) });
        });
    });
}
