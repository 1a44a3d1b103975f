// fence_scan: reads the system's sources and reports every reach past what
// they may use. System code (shell/, platform/, sce/ and every codec's
// folders) reaches the outside only through the console's services: no SDL
// in any spelling, no thread library, no <chrono> waits, no C stdio files,
// no host header. A codec sees only its own library (codecs/shipped_codecs.txt
// names each codec's folders and its library's headers), the codec seam
// (shell/codec.h) and never the shell's current_codec; the shell and the
// platform see no codec's library or headers.
//
//   fence_scan LIST ROOT                    scans the system folders below ROOT
//   fence_scan LIST ROOT --as FOLDER FILE...  scans FILEs as if they lay in FOLDER
//
// Prints one line per finding (FILE:LINE: what) and exits 1 when there is any.
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Codec {
    std::string name;
    std::vector<std::string> folders;  // relative to the root, own folder first
    std::vector<std::string> headers;  // "mad.h", or a folder "tremor/"
    bool shared = false;  // a folder below codecs/ the list does not name: any codec may use it
};

std::vector<Codec> codecs;
int findings = 0;

void report(const std::string &file, int line, const std::string &what) {
    printf("%s:%d: %s\n", file.c_str(), line, what.c_str());
    findings++;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        if (!part.empty() && part != "-") parts.push_back(part);
    return parts;
}

bool read_list(const char *path) {
    std::ifstream in(path);
    if (!in) return false;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || !islower((unsigned char)line[0])) continue;
        std::istringstream fields(line);
        Codec codec;
        std::string folders, packages;
        fields >> codec.name >> folders >> packages;
        codec.folders = split(folders, ',');
        for (std::string header; fields >> header;)
            if (header != "-") codec.headers.push_back(header);
        codecs.push_back(codec);
    }
    return !codecs.empty();
}

bool starts_with(const std::string &text, const std::string &start) {
    return text.compare(0, start.size(), start) == 0;
}

std::string lower(std::string text) {
    for (char &c : text) c = (char)tolower((unsigned char)c);
    return text;
}

// The codec whose folders hold this folder, or null.
const Codec *codec_of_folder(const std::string &folder) {
    for (const Codec &codec : codecs)
        for (const std::string &own : codec.folders)
            if (folder == own || starts_with(folder, own + "/")) return &codec;
    return nullptr;
}

bool names_library_header(const Codec &codec, const std::string &header) {
    for (const std::string &pattern : codec.headers)
        if (pattern.back() == '/' ? starts_with(header, pattern) : header == pattern) return true;
    return false;
}

// The source with comments, string and character literals blanked (line
// breaks kept, so that line numbers still hold).
std::string code_only(const std::string &source) {
    std::string out = source;
    size_t i = 0, n = source.size();
    while (i < n) {
        if (source.compare(i, 2, "//") == 0) {
            while (i < n && source[i] != '\n') out[i++] = ' ';
        } else if (source.compare(i, 2, "/*") == 0) {
            size_t end = source.find("*/", i + 2);
            end = end == std::string::npos ? n : end + 2;
            for (; i < end; i++)
                if (out[i] != '\n') out[i] = ' ';
        } else if (source[i] == '"' || source[i] == '\'') {
            char quote = source[i++];
            while (i < n && source[i] != quote && source[i] != '\n') {
                if (source[i] == '\\' && i + 1 < n) out[i++] = ' ';
                out[i++] = ' ';
            }
            i++;
        } else {
            i++;
        }
    }
    return out;
}

const char *const kThreadHeaders[] = {
    "thread",  "mutex",     "shared_mutex", "condition_variable", "future",    "latch",
    "barrier", "semaphore", "stop_token",   "pthread.h",          "threads.h", "semaphore.h"};
const char *const kThreadNames[] = {"this_thread",
                                    "mutex",
                                    "recursive_mutex",
                                    "timed_mutex",
                                    "recursive_timed_mutex",
                                    "shared_mutex",
                                    "condition_variable",
                                    "condition_variable_any",
                                    "lock_guard",
                                    "unique_lock",
                                    "scoped_lock",
                                    "jthread"};
const char *const kWaitNames[] = {"sleep_for", "sleep_until", "wait_for",       "wait_until",
                                  "nanosleep", "usleep",      "clock_nanosleep"};
const char *const kStdioFileNames[] = {
    "FILE",    "fopen",    "freopen", "fdopen",  "fclose", "fread", "fwrite", "fseek",   "fseeko",
    "ftell",   "ftello",   "fgetpos", "fsetpos", "rewind", "fgetc", "fgets",  "fputc",   "fputs",
    "fprintf", "vfprintf", "fscanf",  "fflush",  "getc",   "putc",  "ungetc", "tmpfile", "popen",
    "pclose",  "fileno",   "setvbuf", "setbuf",  "feof",   "ferror"};

template <size_t N>
bool listed(const char *const (&names)[N], const std::string &name) {
    for (const char *entry : names)
        if (name == entry) return true;
    return false;
}

void check_include(const std::string &file, int line, const std::string &folder,
                   const std::string &header, bool quoted) {
    const Codec *own = codec_of_folder(folder);
    if (lower(header).find("sdl") != std::string::npos) {
        report(file, line, "SDL is the host's: #include " + header);
        return;
    }
    if (!quoted && listed(kThreadHeaders, header)) {
        report(file, line, "thread library: #include <" + header + ">");
        return;
    }
    if (!quoted && header == "chrono") {
        report(file, line, "<chrono> waits: the console's clock and delays are sce/thread.h's");
        return;
    }
    if (starts_with(header, "host/")) {
        report(file, line, "host header: the system reaches the host through sce/*.h only");
        return;
    }
    for (const Codec &codec : codecs) {
        if (&codec == own) continue;
        if (names_library_header(codec, header)) {
            report(file, line, "another codec's library: " + header + " (" + codec.name + ")");
            return;
        }
        if (quoted && !(codec.shared && own != nullptr))
            for (const std::string &theirs : codec.folders)
                if (starts_with(header, theirs + "/")) {
                    report(file, line,
                           "another codec's header: " + header + " (" + codec.name + ")");
                    return;
                }
    }
    if (own != nullptr && quoted && starts_with(header, "shell/") && header != "shell/codec.h")
        report(file, line, "a codec sees only the codec seam (shell/codec.h): " + header);
}

void check_names(const std::string &file, const std::string &folder, const std::string &code) {
    bool in_codec = codec_of_folder(folder) != nullptr;
    int line = 1;
    std::string previous, before_previous;
    for (size_t i = 0; i < code.size();) {
        char c = code[i];
        if (c == '\n') line++;
        if (!isalpha((unsigned char)c) && c != '_') {
            if (!isspace((unsigned char)c)) {
                before_previous = previous;
                previous = std::string(1, c);
            }
            i++;
            continue;
        }
        size_t end = i;
        while (end < code.size() && (isalnum((unsigned char)code[end]) || code[end] == '_')) end++;
        std::string name = code.substr(i, end - i);
        i = end;
        bool after_std = previous == ":" && before_previous == ":";
        if (starts_with(lower(name), "sdl"))
            report(file, line, "SDL is the host's: " + name);
        else if (listed(kThreadNames, name) || starts_with(name, "pthread_") ||
                 (after_std && name == "thread"))
            report(file, line, "thread library: " + name);
        else if (listed(kWaitNames, name))
            report(file, line,
                   "<chrono> waits: " + name + " (the console's delays are sce/thread.h's)");
        else if (listed(kStdioFileNames, name))
            report(file, line, "C stdio file call: " + name + " (files are sce/io.h's)");
        else if (in_codec && name == "current_codec")
            report(file, line, "current_codec is the shell's: a codec never touches it");
        before_previous = previous;
        previous = name;
    }
}

void scan_file(const fs::path &path, const std::string &folder) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string source = buffer.str();
    std::string file = path.string();
    // Includes, from the source as written (a quoted name is a literal).
    std::istringstream lines(source);
    int number = 0;
    for (std::string text; std::getline(lines, text);) {
        number++;
        size_t hash = text.find_first_not_of(" \t");
        if (hash == std::string::npos || text[hash] != '#') continue;
        size_t word = text.find_first_not_of(" \t", hash + 1);
        if (word == std::string::npos || text.compare(word, 7, "include") != 0) continue;
        size_t open = text.find_first_of("<\"", word + 7);
        if (open == std::string::npos) continue;
        char close = text[open] == '<' ? '>' : '"';
        size_t end = text.find(close, open + 1);
        if (end == std::string::npos) continue;
        check_include(file, number, folder, text.substr(open + 1, end - open - 1), close == '"');
    }
    // Names, from the code alone; include lines are blanked first.
    std::string code = code_only(source);
    std::istringstream code_lines(code);
    std::string without_includes;
    for (std::string text; std::getline(code_lines, text);) {
        size_t hash = text.find_first_not_of(" \t");
        if (hash != std::string::npos && text[hash] == '#' &&
            text.find("include", hash) != std::string::npos)
            text.clear();
        without_includes += text + "\n";
    }
    check_names(file, folder, without_includes);
}

bool is_source(const fs::path &path) {
    std::string extension = path.extension().string();
    return extension == ".cpp" || extension == ".h" || extension == ".c" || extension == ".hpp";
}

void scan_folder(const fs::path &root, const std::string &folder) {
    fs::path base = root / folder;
    if (!fs::is_directory(base)) {
        report(base.string(), 0, "system folder missing");
        return;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(base))
        if (entry.is_regular_file() && is_source(entry.path())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
        std::string relative = fs::relative(file.parent_path(), root).generic_string();
        scan_file(file, relative);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: fence_scan LIST ROOT [--as FOLDER FILE...]\n");
        return 2;
    }
    if (!read_list(argv[1])) {
        fprintf(stderr, "fence_scan: no codecs in %s\n", argv[1]);
        return 2;
    }
    fs::path root = argv[2];
    if (argc >= 5 && strcmp(argv[3], "--as") == 0) {
        for (int i = 5; i < argc; i++) scan_file(argv[i], argv[4]);
    } else {
        std::vector<std::string> folders = {"shell", "platform", "sce"};
        for (const Codec &codec : codecs)
            folders.insert(folders.end(), codec.folders.begin(), codec.folders.end());
        // A folder below codecs/ that the list does not name holds what
        // several codecs share: scanned as a codec's folder with no library
        // of its own, whose headers any codec (but not the shell or the
        // platform) may include.
        if (fs::is_directory(root / "codecs"))
            for (const fs::directory_entry &entry : fs::directory_iterator(root / "codecs")) {
                std::string folder = "codecs/" + entry.path().filename().string();
                if (entry.is_directory() &&
                    std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                    codecs.push_back(Codec{entry.path().filename().string(), {folder}, {}, true});
                    folders.push_back(folder);
                }
            }
        for (const std::string &folder : folders) scan_folder(root, folder);
    }
    if (findings > 0) {
        printf("fence_scan: %d finding%s\n", findings, findings == 1 ? "" : "s");
        return 1;
    }
    printf("fence_scan: clean\n");
    return 0;
}
