// Command-line options of the sonavel program.
#include <stdlib.h>
#include <string.h>

#include "host/frontends/host_frontend.h"
#include "host/run/host_memory.h"
#include "host/run/host_options.h"
#include "host/sound/host_sound.h"

namespace {

// Turns the command line into a HostOptions. host_parse_options walks the arguments once, keeps
// plain ones as files, and for an option looks up its row in kValueOptions and calls the function
// there with the argument that follows. That function checks and stores the value, or fills the
// error text and returns false, which ends the parse. Rules that involve two options are tested
// after the walk, so the order they were given in does not matter. Values are checked as text
// here: folders and files are not opened, and host_main deals with them later.
bool parse_count(const char *text, int64_t lowest, int64_t highest, int64_t *value) {
    // Needed because strtoll turns an empty text into 0 and leaves end on the terminator, which
    // would pass as a valid 0.
    if (text == nullptr || *text == '\0') return false;
    char *end = nullptr;
    // strtoll stops at the first character it cannot use: "5x" leaves end on the x, and "x" leaves
    // it at the start, so both fail the test below. Leading blanks and a sign are accepted. A
    // number too big for the type comes back as the largest long long, which is refused as long as
    // highest is smaller than that.
    long long parsed = strtoll(text, &end, 10);
    if (*end != '\0' || parsed < lowest || parsed > highest) return false;
    *value = parsed;
    return true;
}

// "--scale takes a whole number from 1 to 8, not 'x'"
bool refuse(const char *option, const std::string &takes, const char *value, std::string *error) {
    *error = std::string(option) + " takes " + takes + ", not '" + value + "'";
    // The result is fixed, so a setter can report the message and fail in one return statement.
    return false;
}

bool set_ui(const char *value, HostOptions *options, std::string *error) {
    if (host_frontend_find(value) == nullptr)
        return refuse("--ui", host_frontend_names(", ", " or "), value, error);
    // What is stored is a name that host_frontend_find knows, or the field stays empty. Later code
    // relies on this and uses the lookup's result without a null test.
    options->ui = value;
    return true;
}

bool set_scale(const char *value, HostOptions *options, std::string *error) {
    // Parsed into a local first, so a refused value leaves options->scale as it was; the range 1
    // to 8 makes the cast to int below lossless.
    int64_t number = 0;
    if (!parse_count(value, 1, 8, &number))
        return refuse("--scale", "a whole number from 1 to 8", value, error);
    options->scale = (int)number;
    return true;
}

bool set_audio(const char *value, HostOptions *options, std::string *error) {
    if (host_sound_find(value) == nullptr)
        return refuse("--audio", host_sound_names(", ", " or "), value, error);
    options->audio = value;
    return true;
}

bool set_clock(const char *value, HostOptions *options, std::string *error) {
    if (strcmp(value, "real") != 0 && strcmp(value, "virtual") != 0)
        return refuse("--clock", "real or virtual", value, error);
    // The text is one of the two words by now, so one comparison decides. A later "--clock real"
    // undoes an earlier "--clock virtual".
    options->virtual_clock = strcmp(value, "virtual") == 0;
    return true;
}

bool set_max_vblanks(const char *value, HostOptions *options, std::string *error) {
    int64_t number = 0;
    // The upper bound lies below the value strtoll gives on overflow, so twenty nines are refused
    // instead of being cut to a huge count. 0 is accepted.
    if (!parse_count(value, 0, INT64_MAX / 2, &number))
        return refuse("--max-vblanks", "a whole number", value, error);
    options->max_vblanks = number;
    return true;
}

// Faults add up in the order given, where a repeated --scale or --ui replaces the earlier value. A
// spec that does not parse adds nothing, and the message comes from host_fault_parse.
bool add_fault(const char *value, HostOptions *options, std::string *error) {
    HostFault fault;
    if (!host_fault_parse(value, &fault, error)) return false;
    options->faults.push_back(fault);
    return true;
}

bool set_memory(const char *value, HostOptions *options, std::string *error) {
    return host_memory_parse(value, &options->memory, error);
}

// A text option that takes any value.
template <std::string HostOptions::*field>
bool set_text(const char *value, HostOptions *options, std::string *) {
    // The field is a template argument, so each use in the table is a plain function that fits
    // ValueOption::apply. An empty value is stored as well; the check of files against --ms0 and
    // --music then treats it as not given.
    options->*field = value;
    return true;
}

// Every option but --help and --version takes a value: its name, and what it
// does with the value (false with a message for a value it does not take).
struct ValueOption {
    // The full spelling with its dashes, compared as a whole.
    const char *name;
    // Must set *error before it returns false: host_parse_options adds no message of its own.
    bool (*apply)(const char *value, HostOptions *options, std::string *error);
};

// A row here is enough for an option to be parsed. Its description is separate text in
// host_usage_text and has to be added there too.
const ValueOption kValueOptions[] = {
    {"--ui", set_ui},
    {"--scale", set_scale},
    {"--audio", set_audio},
    {"--ms0", set_text<&HostOptions::ms0>},
    {"--music", set_text<&HostOptions::music>},
    {"--clock", set_clock},
    {"--max-vblanks", set_max_vblanks},
    {"--script", set_text<&HostOptions::script>},
    {"--fault", add_fault},
    {"--memory", set_memory},
    {"--trace-opens", set_text<&HostOptions::trace_opens>},
};

const ValueOption *find_value_option(const std::string &name) {
    // Exact match, so "--scale=2" or a shortened name is not found and ends as an unknown option.
    // The pointer returned points into the constant table and stays valid.
    for (const ValueOption &option : kValueOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// An option and its values, padded to the column where its text starts.
std::string option_column(const std::string &option) {
    // The column that the hand-written lines of the usage text are indented to; change them
    // together.
    constexpr size_t kTextColumn = 33;
    std::string line = "  " + option;
    // Leaves a gap of at least two spaces. An 8-character option makes a line of 10 and gets 23
    // spaces; one of 40 makes 42 and gets 2. Without the test the unsigned subtraction would wrap
    // for a line longer than the column.
    line.append(line.size() + 2 > kTextColumn ? 2 : kTextColumn - line.size(), ' ');
    return line;
}

}  // namespace

std::string host_usage_text() {
    // The first piece is made a std::string so that the pieces after it can be joined with +. The
    // --ui and --audio lines take their names from the same tables that check the values.
    return std::string(
               "usage: sonavel [options] [FILE... | FOLDER]\n"
               "       sonavel render FILE [--seconds S | --blocks N] [--until-end] [-o "
               "OUT.wav|OUT.raw|-]\n"
               "                           [--memory BYTES]\n"
               "       sonavel info FILE [--memory BYTES]\n"
               "\n"
               "Plays the music under ms0:/PSP/MUSIC/ as the console would. Files named\n"
               "after the options make the list, the first of it playing at once; a\n"
               "folder named alone is played as --music FOLDER.\n"
               "\n"
               "options:\n") +
           option_column("--ui " + host_frontend_names("|", "|")) +
           "front end (default: window when a display is\n"
           "                                 available, else terminal on a TTY, else headless)\n"
           "  --scale N                      window zoom, a whole number from 1 to 8 (default "
           "2)\n" +
           option_column("--audio " + host_sound_names("|", "|")) +
           "sound back end (default: sdl when a device opens,\n"
           "                                 else null; null and wav keep real-time pace)\n"
           "  --ms0 DIR                      the folder that stands in for ms0:/ (default: your\n"
           "                                 music folder, else the demo folder: see below)\n"
           "  --music DIR                    a music folder played as it is: DIR stands in for\n"
           "                                 ms0:/PSP/MUSIC/ (instead of --ms0)\n"
           "  --clock real|virtual           virtual: deterministic lockstep of vblanks and\n"
           "                                 sound, headless only (default real)\n"
           "  --max-vblanks N                end the run at vblank N (as an exit does)\n"
           "  --script FILE                  scripted input, one event a line:\n"
           "                                   VBLANK press|release BUTTON...\n"
           "                                   VBLANK remote [KEY...]   (empty: let go of all)\n"
           "                                   VBLANK home | quit\n"
           "                                   VBLANK screen FILE.txt|FILE.png\n"
           "                                 buttons SELECT START UP RIGHT DOWN LEFT L R\n"
           "                                 TRIANGLE CIRCLE CROSS SQUARE; remote keys\n"
           "                                 PLAYPAUSE FORWARD BACK VOLUP VOLDOWN HOLD\n"
           "  --fault SPEC                   make a service fail, to try the system's handling\n"
           "                                 (repeatable):\n"
           "                                   read:NAME@FROM[-TO]  sceIoRead of a file whose\n"
           "                                     ms0:/ path ends in NAME fails on the bytes from\n"
           "                                     FROM (to TO, else to the end); FROM and TO are\n"
           "                                     byte offsets or percentages of the size (50%);\n"
           "                                     bytes before FROM still come, as a short read\n"
           "                                   read-stop:NAME@AMOUNT  reads of such a file fail\n"
           "                                     once it has delivered AMOUNT bytes (or percent\n"
           "                                     of its size) since it was opened\n"
           "                                   folder:NAME  sceIoDopen of a folder whose path\n"
           "                                     ends in NAME fails\n"
           "                                   audio-reserve[:N]  sceAudioChReserve fails from\n"
           "                                     its Nth call on (default 1: every call)\n"
           "                                   heap:BYTES  the program's own malloc and calloc\n"
           "                                     refuse blocks of BYTES or more\n"
           "  --memory BYTES                 the most the program's own malloc, calloc and\n"
           "                                 realloc blocks may hold at once (24M: the\n"
           "                                 console's 24 MB; K, M, G are units of 1024)\n"
           "  --trace-opens FILE             write a line for every file opened below ms0:/\n"
           "                                 (path, VmRSS and VmHWM in kB at that moment)\n"
           "  --version                      the version and the libraries built in\n"
           "  --help                         this text\n"
           "\n"
           "keys (window and terminal):\n"
           "  arrows      d-pad               X  CROSS      Z  CIRCLE\n"
           "  A  SQUARE   S  TRIANGLE         Q  L trigger  W  R trigger\n"
           "  Enter, Space  START             Backspace, V, right Shift  SELECT\n"
           "  Escape, Home  HOME (exit request; closing the window does the same)\n"
           "  remote: P or Play/Pause  PLAYPAUSE, '.' or Next  FORWARD,\n"
           "          ',' or Previous  BACK, '+'/'-' or volume keys  VOLUP/VOLDOWN,\n"
           "          H  HOLD switch (toggles)\n"
           "game controller: A CROSS, B CIRCLE, X SQUARE, Y TRIANGLE, shoulders L/R,\n"
           "  Start START, Back SELECT, Guide HOME, d-pad\n"
           "a terminal sees no key releases: each key it sends is a press and a release\n"
           "(a held key repeats as the terminal repeats it); it needs at least 68x34\n"
           "\n"
           "exit status: 0 after an exit, 1 when the front end asked for cannot open,\n"
           "2 for a bad option or script line\n";
}

// Fills *error when the result is HOST_OPTIONS_ERROR; *options may then hold the values read
// before the bad one. Arguments take effect from left to right: "--help --scale 9" shows the help,
// "--scale 9 --help" fails on the 9.
HostOptionsResult host_parse_options(int argc, char **argv, HostOptions *options,
                                     std::string *error) {
    for (int i = 1; i < argc; i++) {
        std::string option = argv[i];
        if (option == "--help" || option == "-h") return HOST_OPTIONS_HELP;
        if (option == "--version") return HOST_OPTIONS_VERSION;
        if (option == "--") {
            // Whatever follows "--" is a file, even with a leading dash. The i++ steps over the
            // "--" itself.
            for (i++; i < argc; i++) options->files.push_back(argv[i]);
            break;
        }
        // Files may stand between options. A lone "-" starts with a dash, so it is looked up as an
        // option and refused.
        if (option.empty() || option[0] != '-') {
            options->files.push_back(option);
            continue;
        }
        const ValueOption *known = find_value_option(option);
        if (known == nullptr) {
            *error = "unknown option '" + option + "' (see --help)";
            return HOST_OPTIONS_ERROR;
        }
        // Tested before the value is read, as there is no argument left at argc. A next argument
        // counts as the value whatever it looks like: "--ms0 --music" names a folder called
        // "--music".
        if (i + 1 >= argc) {
            *error = option + " needs a value";
            return HOST_OPTIONS_ERROR;
        }
        // ++i consumes the value, so the loop goes on with the argument after it.
        if (!known->apply(argv[++i], options, error)) return HOST_OPTIONS_ERROR;
    }
    // Covers files against either folder option. --ms0 together with --music passes here and is
    // refused by host_main.
    if (!options->files.empty() && (!options->ms0.empty() || !options->music.empty())) {
        *error = "give files to play or --ms0 or --music, not both";
        return HOST_OPTIONS_ERROR;
    }
    // The lookup cannot give null, since set_ui accepted the name. With no --ui there is nothing
    // to refuse: open_frontend passes over front ends that show something when the clock is
    // virtual.
    if (options->virtual_clock && !options->ui.empty() && host_frontend_find(options->ui)->shows) {
        *error = "--clock virtual runs headless only";
        return HOST_OPTIONS_ERROR;
    }
    return HOST_OPTIONS_RUN;
}
