// Start-up of the program on the host: parse the host's options, load the
// script, open the front end and the sound, create "user_main", then give the
// process's main thread to the front end.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/personality.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "host/frontends/host_frontend.h"
#include "host/frontends/host_mpris.h"
#include "host/frontends/host_screen.h"
#include "host/frontends/host_title.h"
#include "host/run/host_default_folder.h"
#include "host/run/host_memory.h"
#include "host/run/host_open_trace.h"
#include "host/run/host_options.h"
#include "host/run/host_script.h"
#include "host/run/host_start.h"
#include "host/services/host_audio.h"
#include "host/services/host_clock.h"
#include "host/services/host_faults.h"
#include "host/services/host_input.h"
#include "host/services/host_io.h"
#include "host/services/host_thread.h"
#include "host/services/host_thread_stack.h"
#include "host/sound/host_sound.h"
#include "sce/ctrl.h"
#include "sce/thread.h"

namespace {

constexpr int kMainPriority = 32;
constexpr int kUsageStatus = 2;
constexpr int kCannotRunStatus = 1;

// Set by host_main before "user_main" starts; read by it.
int (*start_system_entry)(int, char **) = nullptr;

// The console's start-up passes the program's path as the argument block; the
// system sees just that one argument and never a host option.
int user_main(SceSize arglen, void *argp) {
    char *argv[2] = {arglen > 0 ? static_cast<char *>(argp) : nullptr, nullptr};
    int status = start_system_entry(arglen > 0 ? 1 : 0, argv);
    host_exit(status);
}

// The front end --ui names, else the first in the table that opens; the one
// that shows nothing is the last resort, and the virtual clock's only choice.
// A session bus named in the environment, or the user's bus socket where
// systemd keeps it; without either nothing is autolaunched.
bool session_bus_given() {
    const char *address = getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return false;
    struct stat info;
    return stat((std::string(runtime) + "/bus").c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

const HostFrontend *open_frontend(const HostOptions &options, std::string *error) {
    HostFrontendSettings settings;
    settings.scale = options.scale;
    if (!options.ui.empty()) {
        const HostFrontend *named = host_frontend_find(options.ui);
        if (named->open(settings, error)) return named;
        *error = std::string("--ui ") + named->name + ": " + *error;
        return nullptr;
    }
    for (int i = 0; i < host_frontend_count; i++) {
        const HostFrontend *frontend = host_frontends[i];
        if (frontend->shows) {
            std::string ignored;
            if (!options.virtual_clock && frontend->open(settings, &ignored)) return frontend;
            continue;
        }
        // Nobody may be watching: say how such a run ends.
        if (!options.virtual_clock)
            fprintf(stderr,
                    "sonavel: no display and no terminal: running %s (stop it with Ctrl-C or "
                    "kill %d)\n",
                    frontend->name, (int)getpid());
        if (frontend->open(settings, error)) return frontend;
        *error = std::string("--ui ") + frontend->name + ": " + *error;
        return nullptr;
    }
    *error = "no front end opens";
    return nullptr;
}

// A deterministic run also needs the same addresses every time (a crash screen
// shows registers): run again, once, with address randomisation off.
void fix_addresses(char **argv) {
    int current = personality(0xffffffff);
    if (current == -1 || (current & ADDR_NO_RANDOMIZE) != 0) return;
    if (personality((unsigned long)current | ADDR_NO_RANDOMIZE) == -1) return;
    execv("/proc/self/exe", argv);  // returns only on failure: go on as we are
}

// A folder of music given as the memory stick lists nothing: say what was meant.
void warn_without_music_folder(const std::string &ms0) {
    struct stat info;
    std::string music = ms0 + "/PSP/MUSIC";
    if (stat(music.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return;
    fprintf(stderr,
            "sonavel: warning: %s holds no PSP/MUSIC folder, so no track is listed; "
            "to play the music in it, use --music %s\n",
            ms0.c_str(), ms0.c_str());
}

int fail(const std::string &message, int status = kUsageStatus) {
    fprintf(stderr, "sonavel: %s\n", message.c_str());
    return status;
}

}  // namespace

int host_main(int argc, char **argv, const HostSystem &system) {
    HostOptions options;
    std::string error;
    switch (host_parse_options(argc, argv, &options, &error)) {
        case HOST_OPTIONS_HELP: {
            fputs(host_usage_text().c_str(), stdout);
            HostDefaultFolder folder = host_default_folder(system.plays);
            printf("\nwith neither --ms0 nor --music this plays %s (%s)\n", folder.path.c_str(),
                   folder.reason.c_str());
            return 0;
        }
        case HOST_OPTIONS_VERSION:
            fputs(system.version_text != nullptr ? system.version_text : "sonavel\n", stdout);
            return 0;
        case HOST_OPTIONS_ERROR:
            return fail(error);
        case HOST_OPTIONS_RUN:
            break;
    }
    if (options.virtual_clock) fix_addresses(argv);
    // Everything is checked before anything runs.
    if (!options.script.empty() && !host_script_load(options.script.c_str(), &error))
        return fail(error);
    if (!options.ms0.empty() && !host_set_ms0_root(options.ms0.c_str()))
        return fail("--ms0 " + options.ms0 + ": not a folder");
    if (!options.music.empty() && !options.ms0.empty())
        return fail("give --ms0 or --music, not both");
    if (options.files.size() == 1 && std::filesystem::is_directory(options.files[0]))
        options.music = options.files[0];  // a folder alone: its files
    else if (!options.files.empty() && !host_set_music_files(options.files, &error))
        return fail(error, kCannotRunStatus);
    if (!options.music.empty() && !host_set_music_root(options.music.c_str()))
        return fail("--music " + options.music + ": not a folder");
    if (!options.files.empty()) {
        for (const std::string &file : options.files)
            if (system.plays != nullptr && !std::filesystem::is_directory(file) &&
                !system.plays(file.c_str()))
                return fail("no codec plays " + file, kCannotRunStatus);
        // The list's first track plays at once, as if chosen with CROSS.
        host_ctrl_tap_after_next_read(HOST_INPUT_DESKTOP, PSP_CTRL_CROSS);
    }
    if (options.ms0.empty() && options.music.empty() && options.files.empty()) {
        HostDefaultFolder folder = host_default_folder(system.plays);  // may be missing: no tracks
        if (!folder.empty_music.empty()) {
            fprintf(stderr,
                    "sonavel: your music folder %s holds nothing playable, so the demo folder "
                    "plays; choose another folder with --music DIR\n",
                    folder.empty_music.c_str());
            host_title_set_notice(folder.empty_music +
                                  " holds nothing playable: the demo plays (--music DIR)");
        }
        if (folder.kind == HOST_FOLDER_MUSIC)
            host_set_music_root(folder.path.c_str());
        else
            host_set_ms0_root(folder.path.c_str());
    }
    if (!options.ms0.empty()) warn_without_music_folder(options.ms0);
    if (!options.trace_opens.empty() && !host_open_trace_start(options.trace_opens.c_str()))
        return fail("--trace-opens " + options.trace_opens + ": cannot be written");
    host_clock_set_mode(options.virtual_clock ? HOST_CLOCK_VIRTUAL : HOST_CLOCK_REAL);
    host_screen_set_glyph_source(system.glyphs);
    host_faults_install(options.faults);
    host_memory_set_limit(options.memory);
    signal(SIGPIPE, SIG_IGN);

    // Sound first: what it has to say about the device reaches stderr before a
    // front end takes the terminal.
    if (!host_sound_open(options.audio, &error)) return fail(error);
    const HostFrontend *frontend = open_frontend(options, &error);
    if (frontend == nullptr) return fail(error, kCannotRunStatus);
    // A player people see answers the desktop's media controls too, where a
    // session bus is there to join (never started for it).
    std::string no_bus;
    if (frontend->shows && session_bus_given()) host_mpris_start(&no_bus);
    host_clock_set_vblank_hook({host_script_at_vblank, host_script_has_future_events});
    host_clock_set_max_vblanks(options.max_vblanks);

    start_system_entry = system.entry;
    SceUID main_thread = sceKernelCreateThread("user_main", user_main, kMainPriority,
                                               HOST_MAIN_THREAD_STACK, 0, nullptr);
    if (main_thread < 0) {
        host_exit_restore_terminal();
        return fail("cannot create the main thread");
    }
    host_clock_set_main_thread(main_thread);
    sceKernelStartThread(main_thread, (SceSize)strlen(argv[0]) + 1, argv[0]);
    frontend->run();
    abort();  // run never returns
}
