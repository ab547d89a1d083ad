#include "console/line_editor.h"

#include <histedit.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <string>

#include "console/signals.h"
#include "platform/os.h"
#include "platform/shared_library.h"
#include "platform/stop.h"

namespace kiv::console {
namespace {

// The functions taken from libedit.
struct Libedit {
    decltype(&el_init) init = nullptr;
    decltype(&el_set) set = nullptr;
    decltype(&el_gets) gets = nullptr;
    decltype(&el_resize) resize = nullptr;
    decltype(&history_init) open_history = nullptr;
    decltype(&history) history_call = nullptr;
    decltype(&el_line) line_info = nullptr;
};

bool bind_libedit(void* library, Libedit& api) {
    return platform::bind(library, "el_init", api.init) &&
           platform::bind(library, "el_set", api.set) &&
           platform::bind(library, "el_gets", api.gets) &&
           platform::bind(library, "el_resize", api.resize) &&
           platform::bind(library, "history_init", api.open_history) &&
           platform::bind(library, "history", api.history_call) &&
           platform::bind(library, "el_line", api.line_info);
}

// Key sequences bound beyond libedit's emacs map, whatever the terminal's
// description says: the usual sequences of Home, End, Delete, the arrows
// and Ctrl+arrows, Ctrl+W deleting the word before the cursor and Ctrl+R
// searching the history.
constexpr const char* key_bindings[][2] = {
    {"\033[A", "ed-prev-history"},      {"\033[B", "ed-next-history"},
    {"\033OA", "ed-prev-history"},      {"\033OB", "ed-next-history"},
    {"\033[C", "ed-next-char"},         {"\033[D", "ed-prev-char"},
    {"\033OC", "ed-next-char"},         {"\033OD", "ed-prev-char"},
    {"\033[H", "ed-move-to-beg"},       {"\033OH", "ed-move-to-beg"},
    {"\033[1~", "ed-move-to-beg"},      {"\033[F", "ed-move-to-end"},
    {"\033OF", "ed-move-to-end"},       {"\033[4~", "ed-move-to-end"},
    {"\033[3~", "ed-delete-next-char"}, {"^W", "ed-delete-prev-word"},
    {"^R", "em-inc-search-prev"},       {"^C", "kiv-interrupt"},
};

// The keys terminals send as ESC [ and parameters: the map's prefix took
// one it does not hold in part, and the rest of it went into the line as
// typed text (Page Up left "~", Shift+Right "C"). Each is bound, alone and
// with every modifier a terminal adds (";2" Shift up to ";8"
// Shift+Alt+Ctrl): a modified arrow, Home or End does what the key does,
// by words for left and right with Alt or Ctrl; Delete deletes; the
// others (Insert, Page Up and Down, F1 to F12) do nothing but ring the
// bell. `code` is the key's number, `end` its final character.
struct CsiKey {
    const char* code;
    char end;
    const char* function;
};
constexpr CsiKey csi_keys[] = {
    {"1", 'A', "ed-prev-history"}, {"1", 'B', "ed-next-history"},     {"1", 'C', "ed-next-char"},
    {"1", 'D', "ed-prev-char"},    {"1", 'H', "ed-move-to-beg"},      {"1", 'F', "ed-move-to-end"},
    {"1", '~', "ed-move-to-beg"},  {"7", '~', "ed-move-to-beg"},      {"4", '~', "ed-move-to-end"},
    {"8", '~', "ed-move-to-end"},  {"3", '~', "ed-delete-next-char"}, {"2", '~', "ed-unassigned"},
    {"5", '~', "ed-unassigned"},   {"6", '~', "ed-unassigned"},       {"1", 'P', "ed-unassigned"},
    {"1", 'Q', "ed-unassigned"},   {"1", 'R', "ed-unassigned"},       {"1", 'S', "ed-unassigned"},
    {"15", '~', "ed-unassigned"},  {"17", '~', "ed-unassigned"},      {"18", '~', "ed-unassigned"},
    {"19", '~', "ed-unassigned"},  {"20", '~', "ed-unassigned"},      {"21", '~', "ed-unassigned"},
    {"23", '~', "ed-unassigned"},  {"24", '~', "ed-unassigned"},
};

// What the key does with the modifier (2 to 8: 1 + Shift 1, Alt 2, Ctrl 4).
const char* modified_function(const CsiKey& key, int modifier) {
    bool by_word = ((modifier - 1) & 6) != 0;
    if (by_word && key.end == 'C') return "em-next-word";
    if (by_word && key.end == 'D') return "ed-prev-word";
    return key.function;
}

// Binds every CSI key: its plain sequence (a letter key's, such as
// ESC [ A, is in key_bindings with its SS3 twin) and its modified ones.
template <class Bind>
void bind_csi_keys(const Bind& bind) {
    for (const CsiKey& key : csi_keys) {
        std::string head = std::string("\033[") + key.code;
        if (key.end == '~') bind(head + '~', key.function);
        for (int modifier = 2; modifier <= 8; ++modifier)
            bind(head + ';' + char('0' + modifier) + key.end, modified_function(key, modifier));
    }
}

// The line editor, made at the first prompt.
struct Editor {
    const Libedit* api = nullptr;
    EditLine* line = nullptr;
    History* history = nullptr;
};

Editor& editor();

std::string current_prompt;
bool ctrl_c = false;
std::string line_at_ctrl_c; // what was typed when Ctrl-C ended the line

char* prompt_of(EditLine*) {
    return current_prompt.data();
}

// Bound to Ctrl-C, which the editor receives as a key (the terminal sends
// no signal while a line is edited): ends the line as interrupted.
unsigned char on_ctrl_c(EditLine* line, int) {
    const LineInfo* info = editor().api->line_info(line);
    line_at_ctrl_c.assign(info->buffer, info->lastchar);
    ctrl_c = true;
    return CC_NEWLINE;
}

// Bound to Ctrl-Z, which the editor receives as a key too: echoed and
// stopping the process group as the terminal's SIGTSTP would; once the
// process goes on, the prompt and the line being edited are drawn again.
unsigned char on_ctrl_z(EditLine*, int) {
    os::write_all(STDOUT_FILENO, "^Z", 2);
    stop_group();
    return CC_REDISPLAY;
}

Editor make_editor() {
    Editor editor;
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return editor;
    const Libedit* api = platform::open_api<Libedit>("libedit.so.2", bind_libedit);
    if (!api) return editor;
    // The editor measures characters by the locale: the console's text is
    // UTF-8 whatever the environment says.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    editor.api = api;
    editor.line = api->init("kiv", stdin, stdout, stderr);
    editor.history = api->open_history();
    HistEvent event;
    api->history_call(editor.history, &event, H_SETSIZE, 1 << 20);
    api->set(editor.line, EL_EDITOR, "emacs");
    api->set(editor.line, EL_PROMPT, prompt_of);
    api->set(editor.line, EL_HIST, api->history_call, editor.history);
    api->set(editor.line, EL_SETTY, "-d", "-isig", nullptr);
    api->set(editor.line, EL_ADDFN, "kiv-interrupt", "End the line as interrupted", on_ctrl_c);
    api->set(editor.line, EL_ADDFN, "kiv-stop", "Stop the process", on_ctrl_z);
    api->set(editor.line, EL_BIND, "^Z", "kiv-stop", nullptr);
    for (const auto& [keys, function] : key_bindings)
        api->set(editor.line, EL_BIND, keys, function, nullptr);
    bind_csi_keys([&](const std::string& keys, const char* function) {
        api->set(editor.line, EL_BIND, keys.c_str(), function, nullptr);
    });
    // The emacs map leaves Tab unbound: typed or pasted, it was dropped
    // with a bell. This console completes nothing, so Tab inserts itself.
    api->set(editor.line, EL_BIND, "^I", "ed-insert", nullptr);
    return editor;
}

Editor& editor() {
    static Editor made = make_editor();
    return made;
}

// The editor's history becomes `entries` (newest first).
void load_history(const Editor& e, const std::vector<std::string>& entries) {
    HistEvent event;
    e.api->history_call(e.history, &event, H_CLEAR);
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry)
        e.api->history_call(e.history, &event, H_ENTER, entry->c_str());
}

Line edited_line(const std::string& prompt, const std::vector<std::string>& history) {
    Editor& e = editor();
    load_history(e, history);
    current_prompt = prompt;
    ctrl_c = false;
    int count = 0;
    const char* text;
    {
        UserModes user_modes; // the editor's raw mode ends with the line
        text = e.api->gets(e.line, &count);
    }
    if (ctrl_c) {
        os::write_all(STDOUT_FILENO, "^C\n", 3);
        return {LineEnd::interrupted, line_at_ctrl_c};
    }
    if (!text) {
        // A SIGINT sent by another process interrupts the read itself.
        if (take_interrupt()) return {LineEnd::interrupted, {}};
        os::write_all(STDOUT_FILENO, "\n", 1);
        return {LineEnd::closed, {}};
    }
    std::string line(text, size_t(count));
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return {LineEnd::entered, std::move(line)};
}

// A line of standard input; a read that a signal interrupted raises the
// halt asked for, or ends as interrupted.
Line plain_line() {
    std::string line;
    if (std::getline(std::cin, line)) return {LineEnd::entered, std::move(line)};
    bool stopped = os::stop_requested.load(std::memory_order_relaxed);
    bool interrupted = take_interrupt();
    if (!stopped && !interrupted) return {LineEnd::closed, {}};
    std::cin.clear();
    std::clearerr(stdin);
    os::check_stop();
    return {LineEnd::interrupted, {}};
}

Line hidden_line() {
    Line line = plain_line();
    // The line feed typed was not echoed.
    if (isatty(STDIN_FILENO)) os::write_all(STDOUT_FILENO, "\n", 1);
    return line;
}

} // namespace

HiddenInput::HiddenInput() {
    termios quiet;
    if (tcgetattr(STDIN_FILENO, &quiet) != 0) return;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
}

bool editing() {
    return editor().line != nullptr;
}

bool shows_prompt(bool hidden) {
    return !hidden && editing();
}

Line read_line(const std::string& prompt, const std::vector<std::string>& history, bool hidden) {
    if (hidden) return hidden_line();
    return editing() ? edited_line(prompt, history) : plain_line();
}

void note_resize() {
    if (editing()) editor().api->resize(editor().line);
}

} // namespace kiv::console
