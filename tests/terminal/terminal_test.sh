#!/bin/bash
# Terminal tests: runs the program (or the key probe) in a real terminal, a tmux pane on a
# private server, and checks what the pane shows and that the terminal is left exactly as it was.
#
#   terminal_test.sh CASE TASKLAB KEY_PROBE [TASKLAB_TRACE_TOOL]
#
# Each case starts its own tmux server on its own socket, so cases may run in parallel; the
# server and the scratch folder are removed on every way out of the script.
set -u

case_name=$1
tasklab=$2
probe=$3
trace_tool=${4:-}

work=$(mktemp -d)
socket="tasklab-test-$case_name-$$"
pane="t:0.0"

T() { tmux -L "$socket" "$@"; }

cleanup() {
    T kill-server 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case_name): $*"
    echo "--- the pane shows:"
    T capture-pane -p -t "$pane" 2>/dev/null
    exit 1
}

# Waits up to 5 s for the command to succeed.
wait_until() {
    local i
    for ((i = 0; i < 100; i++)); do
        if eval "$1"; then return 0; fi
        sleep 0.05
    done
    return 1
}

flags() { T display -p -t "$pane" '#{cursor_flag} #{alternate_on} #{keypad_flag}'; }
screen() { T capture-pane -p -t "$pane"; }
screen_has() { screen | grep -qF -- "$1"; }
# The pane's rows down to the last one that is not blank.
trimmed() { screen | awk '{ rows[NR] = $0 } NF { last = NR } END { for (i = 1; i <= last; i++) print rows[i] }'; }
prompt_last() { [ "$(trimmed | tail -n 1)" = '$' ]; }

# A pane of the given size running a plain shell, with the program linked into the scratch
# folder under short names so that command lines never wrap.
start_terminal() {
    local columns=$1 rows=$2
    ln -s "$tasklab" "$work/tasklab"
    ln -s "$probe" "$work/probe"
    T -f /dev/null new-session -d -s t -x "$columns" -y "$rows" -c "$work" \
        "env -u NO_COLOR -u COLORTERM PS1='$ ' bash --norc --noprofile" || fail "no tmux"
    T set -g escape-time 0
    T send-keys -t "$pane" "ulimit -c 0; cd '$work'; clear" Enter
    wait_until prompt_last || fail "no shell prompt"
}

# Runs a command line in the pane as one foreground command of sh (so that a stop of the program
# is not the shell's job stop), with the tty's modes saved before and after it and its status.
run() {
    rm -f "$work/rc" "$work/before" "$work/after" "$work/pid"
    T send-keys -t "$pane" -l "sh -c 'stty -g > before; $1; echo \$? > rc; stty -g > after'"
    T send-keys -t "$pane" Enter
}

finished() { wait_until "[ -s '$work/rc' ] && [ -s '$work/after' ]" || fail "did not end"; }

# The terminal as before the run: the same tty modes, the cursor shown, the main screen, the
# keypad normal; and the status as expected.
expect_restored() {
    local status=$1
    finished
    [ "$(cat "$work/rc")" = "$status" ] || fail "exit status $(cat "$work/rc"), not $status"
    cmp -s "$work/before" "$work/after" || fail "tty modes changed: $(cat "$work/before") -> $(cat "$work/after")"
    [ "$(flags)" = "1 0 0" ] || fail "flags after the run: $(flags)"
}

# The probe is running and has taken the screen over.
probe_running() {
    wait_until "[ -s '$work/pid' ]" || fail "the probe did not start"
    wait_until "[ \"\$(flags)\" = '0 1 1' ]" || fail "no take-over: flags $(flags)"
    wait_until "screen_has 'key probe'" || fail "the probe's screen is not shown"
}

probe_pid() { cat "$work/pid"; }

# ---- The cases ----

# Every bad command line prints its exact text at the cursor, not into a redirected stdout,
# and ends with status 0.
case_bad_command_lines() {
    start_terminal 80 25
    local usage
    usage=$'\nОшибка в параметрах\n\nПараметры программы:\n\ntasklab.exe c s
c - положение часов: 1 - верхний левый угол, 2 - верхний правый угол
                     3 - нижний левый угол, 4 - нижний правый угол
s - положение бегущей строки: 0 - верхняя строка экрана, 1 - нижняя'
    local corner=$'\nОшибка в параметрах\nПоложение часов должно быть 1, 2, 3 или 4'
    local row=$'\nОшибка в параметрах\nПоложение бегущей строки должно быть 0 или 1'
    local args expected
    while IFS='|' read -r args expected; do
        T send-keys -t "$pane" "clear" Enter
        wait_until "[ \"\$(screen | grep -c .)\" = 1 ]" || fail "no clear"
        rm -f "$work/rc" "$work/out"
        T send-keys -t "$pane" -l "./tasklab $args > out; echo \$? > rc"
        T send-keys -t "$pane" Enter
        wait_until "[ -s '$work/rc' ]" || fail "'$args' did not end"
        wait_until prompt_last
        [ "$(cat "$work/rc")" = 0 ] || fail "'$args' ended with $(cat "$work/rc")"
        [ ! -s "$work/out" ] || fail "'$args' wrote into the redirected stdout"
        local shown want
        shown=$(trimmed | sed -n '2,$p' | sed '$d')
        want=${!expected}
        [ "$shown" = "$want" ] || fail "'$args' shows:"$'\n'"$shown"$'\n'"instead of:"$'\n'"$want"
    done <<'LIST'
|usage
1|usage
1 1 1|usage
5 1|corner
01 1|corner
1 2|row
4 ''|row
LIST
}

# The screen's colours: 16 ANSI colours, 24-bit where COLORTERM says so, none with NO_COLOR.
case_start_screen() {
    start_terminal 80 25
    local environment expected
    while IFS='|' read -r environment expected; do
        run "env $environment ./probe pid"
        probe_running
        # The pane's first row with its colours, ESC shown as ^[ (as cat -v does).
        T capture-pane -p -e -t "$pane" | head -n 1 | cat -v > "$work/line"
        grep -qF -- "$expected" "$work/line" ||
            fail "with '$environment' the title is $(cat "$work/line"), not $expected"
        T send-keys -t "$pane" Escape
        expect_restored 0
    done <<'LIST'
TERM=screen|^[[97m^[[44mkey probe
COLORTERM=truecolor|^[[38;2;255;255;255m^[[48;2;0;0;170mkey probe
NO_COLOR=1|^[[1;7mkey probe
LIST
}

# The program itself from end to end: its start screen, a few keys, and Esc, even with a full
# buffer and the output thread stopped, ending within 2 s with status 0 and the terminal as it was.
case_program_runs() {
    start_terminal 80 25
    run "./tasklab 3 1"
    wait_until "screen_has 'Процесс работы с простыми числами'" || fail "no title"
    wait_until "[ \"\$(flags)\" = '0 1 1' ]" || fail "no take-over: flags $(flags)"
    local row
    row() { screen | sed -n "${1}p"; }
    # The indicators come last, with the take-over: the layout is whole once they show.
    wait_until "[ \"\$(row 23)\" = ' Esc - выход            Задержка движения символа  12 [1-50]' ]" ||
        fail "delay indicator"
    # The moving O passes over every row, so each row is awaited until the O has moved off it.
    row_is() { wait_until "[ \"\$(row $1)\" = '$2' ]" || fail "row $1 is not '$2'"; }
    row_starts() { wait_until "[[ \"\$(row $1)\" == '$2'* ]]" || fail "row $1 does not start '$2'"; }
    row_is 2 "                        Процесс работы с простыми числами"
    row_starts 3 "                             Поток 1:"
    row_starts 4 "                             Поток 2:"
    row_is 18 " F1 - Старт/Стоп потока поиска      F2 - Старт/Стоп потока вывода"
    row_is 19 " F3 - Старт/Стоп движения строки    F4 - Старт/Стоп часов"
    row_is 20 " F5 - Старт/Стоп движения символа"
    row_is 21 " 0/1 - +/- время потока поиска      2/3 - +/- время потока вывода"
    row_is 22 " 4/5 - +/- скорости бегущей строки, 7/6 - +/- скорости движения символа"
    row_is 24 "                        Скорость бегущей строки    12 [1-16]"
    # The frame is blue (44), the title's band black (40); the clock shows on row 25's left.
    T capture-pane -p -e -t "$pane" | sed -n 2p | cat -v | grep -qF '44m' || fail "no blue frame"
    wait_until "row 25 | grep -qE '^[0-9]{2}:[0-9]{2}:[0-9]{2}'" || fail "no clock on row 25"
    wait_until "row 7 | grep -qF '      2 3 5 7 11 13'" || fail "no primes printed"

    T send-keys -t "$pane" 4 7 F2
    wait_until "row 24 | grep -qF 'строки    13 [1-16]'" || fail "key 4 did not speed the line up"
    wait_until "row 23 | grep -qF 'символа  11 [1-50]'" || fail "key 7 did not shorten the delay"
    wait_until "row 4 | grep -qF 'Остановлен'" || fail "F2 did not stop the output thread"
    wait_until "row 5 | grep -qF '100.00 %'" || fail "the buffer did not fill"

    local start end
    start=$(date +%s%N)
    T send-keys -t "$pane" Escape
    finished
    end=$(date +%s%N)
    (( (end - start) / 1000000 < 2000 )) || fail "Esc took $(( (end - start) / 1000000 )) ms"
    expect_restored 0
    wait_until prompt_last || fail "no prompt after the end"
}

# A real run traced: TASKLAB_TRACE names the file, written after the terminal is given back at
# the Esc, and the trace tool draws it. The keys and the slices must be in it.
case_trace_recording() {
    [ -n "$trace_tool" ] || fail "no trace tool given"
    start_terminal 80 25
    run "TASKLAB_TRACE=run.trace ./tasklab 1 0 2> err"
    wait_until "[ \"\$(flags)\" = '0 1 1' ]" || fail "no take-over: flags $(flags)"
    wait_until "screen | sed -n 7p | grep -qF '      2 3 5 7 11 13'" || fail "no primes printed"
    [ ! -e "$work/run.trace" ] || fail "the trace was written before the end"
    # The label shows once a slice of the stopped thread has begun. Slices follow one another, and
    # each writes its length beside its thread's label as it begins: once one of the two lengths
    # shown changes after that, a later slice has begun and the stopped one has ended, stopped,
    # as the trace must say. (The moving symbol may cover a length: only digits count.)
    T send-keys -t "$pane" F2
    wait_until "screen | sed -n 4p | grep -qF 'Остановлен'" || fail "F2 did not stop the output thread"
    local lengths
    lengths() { screen | sed -n 3,4p | awk '{ print $NF }' | tr '\n' ' ' | grep -xE '[0-9]+ [0-9]+ '; }
    wait_until "shown=\$(lengths)" || fail "no slice lengths shown"
    wait_until "now=\$(lengths) && [ \"\$now\" != \"\$shown\" ]" ||
        fail "no slice after the stopped one (lengths '$shown')"
    T send-keys -t "$pane" F2 Escape
    expect_restored 0
    [ ! -s "$work/err" ] || fail "stderr: $(cat "$work/err")"
    [ -s "$work/run.trace" ] || fail "no trace written"
    head -n 1 "$work/run.trace" | grep -qx 'tasklab trace 1' || fail "not a trace: $(head -n 2 "$work/run.trace")"
    grep -qx 'arguments 1 0' "$work/run.trace" || fail "the arguments are not in the trace"
    "$trace_tool" --from "$work/run.trace" --out "$work/drawn" || fail "the trace tool refused the trace"
    local f
    for f in trace.json timeline.svg summary.txt; do
        [ -s "$work/drawn/$f" ] || fail "no $f"
    done
    grep -qF 'F2: output stopped' "$work/drawn/summary.txt" || fail "F2 is not in the summary"
    grep -qF 'Esc: end' "$work/drawn/summary.txt" || fail "Esc is not in the summary"
    grep -q 'drain after Esc: from .* primes printed' "$work/drawn/summary.txt" ||
        fail "no drain after Esc: $(cat "$work/drawn/summary.txt")"
    grep -q 'ended: stopped  *[0-9]*  *[1-9]' "$work/drawn/summary.txt" ||
        fail "no stopped output slice: $(cat "$work/drawn/summary.txt")"
    grep -q 'class="slice"' "$work/drawn/timeline.svg" || fail "no slice drawn"
}

# Keys reach the keyboard vector as set-1 scan codes, each press as make then break.
case_keys_reach_the_program() {
    start_terminal 80 25
    run "./probe pid"
    probe_running
    T send-keys -t "$pane" F1 F2 F3 F4 F5
    T send-keys -t "$pane" 1 0 7 '!' '*'
    T send-keys -t "$pane" -l '№'
    T send-keys -t "$pane" KP0 KP7
    T send-keys -t "$pane" -H 1b 5b 31 35 3b 35 7e  # Ctrl+F5, CSI 15;5~
    # 26 codes a row.
    local want="3B BB 3C BC 3D BD 3E BE 3F BF 02 82 0B 8B 08 88 02 82 09 89 04 84 52 D2 47 C7"
    wait_until "screen | grep -qx '$want' && screen | grep -qx '3F BF'" ||
        fail "the codes are not $want 3F BF"
    T send-keys -t "$pane" C-c
    expect_restored 0
    wait_until prompt_last || fail "no prompt after Ctrl+C"
}

# Esc, Ctrl+C, SIGTERM, SIGHUP, SIGQUIT and a crash: each gives the terminal back as it was,
# the main screen with what it showed before.
case_ways_out() {
    start_terminal 80 25
    local way status
    while read -r way status; do
        T send-keys -t "$pane" "clear; echo before-$way" Enter
        wait_until "screen_has 'before-$way'" || fail "no echo"
        run "./probe pid"
        probe_running
        case $way in
        Escape | C-c) T send-keys -t "$pane" "$way" ;;
        *) kill -s "$way" "$(probe_pid)" ;;
        esac
        expect_restored "$status"
        screen_has "before-$way" || fail "the main screen did not come back after $way"
    done <<'LIST'
Escape 0
C-c 0
TERM 143
HUP 129
QUIT 131
SEGV 139
LIST
}

# A failed run-time check inside the keyboard handler: the report after the give-back, and
# the error's number as the status.
case_run_error() {
    start_terminal 80 25
    run "./probe pid"
    probe_running
    T send-keys -t "$pane" e
    expect_restored 201
    screen | grep -qE '^Ошибка выполнения 201 по адресу 0x[0-9a-f]+\.$' || fail "no report"
}

# SIGTSTP gives the terminal back and stops; SIGCONT takes it again and redraws it whole.
case_stop_and_continue() {
    start_terminal 80 25
    run "./probe pid"
    probe_running
    T send-keys -t "$pane" F1
    wait_until "screen_has '3B BB'" || fail "F1 not shown"
    kill -s TSTP "$(probe_pid)"
    wait_until "[ \"\$(flags)\" = '1 0 0' ]" || fail "not given back on the stop: $(flags)"
    wait_until "grep -q '^State:[[:space:]]*T' /proc/$(probe_pid)/status" || fail "the probe did not stop"
    [ "$(stty -g -F "$(T display -p -t "$pane" '#{pane_tty}')")" = "$(cat "$work/before")" ] ||
        fail "tty modes not given back on the stop"
    kill -s CONT "$(probe_pid)"
    wait_until "[ \"\$(flags)\" = '0 1 1' ]" || fail "not taken again: $(flags)"
    wait_until "screen_has 'key probe' && screen_has '3B BB'" || fail "not redrawn"
    T send-keys -t "$pane" F2
    wait_until "screen_has '3B BB 3C BC'" || fail "keys lost after the stop"
    T send-keys -t "$pane" Escape
    expect_restored 0
}

# A terminal smaller than the screen shows a notice; a storm of resizes does not break it.
case_small_terminal_and_resizes() {
    start_terminal 60 20
    run "./probe pid"
    wait_until "[ -s '$work/pid' ]" || fail "the probe did not start"
    wait_until "screen_has 'Нужно окно не меньше 80x25'" || fail "no notice at 60x20"
    local i
    for ((i = 0; i < 40; i++)); do
        T resize-window -t t -x $((50 + RANDOM % 60)) -y $((15 + RANDOM % 20))
        kill -0 "$(probe_pid)" 2>/dev/null || fail "the probe died in the resizes"
    done
    T resize-window -t t -x 80 -y 25
    wait_until "screen_has 'key probe'" || fail "not redrawn at 80x25"
    T send-keys -t "$pane" F5
    wait_until "screen_has '3F BF'" || fail "keys lost after the resizes"
    T resize-window -t t -x 70 -y 25
    wait_until "screen_has 'Нужно окно'" || fail "no notice at 70x25"
    T resize-window -t t -x 100 -y 30
    wait_until "screen_has 'key probe'" || fail "not redrawn at 100x30"
    T send-keys -t "$pane" Escape
    expect_restored 0
}

# Job control in bash itself, at its prompt: stopped by SIGTSTP, `bg`, then `fg`, which hands a
# job that is already running the terminal and sends no SIGCONT; and the window resized while the
# program is stopped, smaller and then larger, once brought back by `fg` (with SIGCONT) and once
# by `bg` and `fg`. Each time the program takes the terminal again, as large as it is then, and
# keys act.
case_bash_job_control() {
    start_terminal 80 25
    local shell_pid pid
    shell_pid=$(T display -p -t "$pane" '#{pane_pid}')
    T send-keys -t "$pane" "stty -g > before" Enter
    wait_until "[ -s '$work/before' ]" || fail "no stty"
    T send-keys -t "$pane" "./tasklab 1 0" Enter
    wait_until "pid=\$(awk '{ print \$1 }' /proc/$shell_pid/task/$shell_pid/children) && [ -n \"\$pid\" ]" ||
        fail "the program did not start"
    local row
    row() { screen | sed -n "${1}p"; }
    state() { sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$pid/status"; }
    taken() {
        wait_until "[ \"\$(flags)\" = '0 1 1' ] && screen_has 'Процесс работы с простыми числами'" ||
            fail "$1: the terminal is not taken again: flags $(flags)"
    }
    stop() {
        kill -s TSTP "$pid"
        wait_until "[ \"\$(state)\" = T ] && [ \"\$(flags)\" = '1 0 0' ] && screen_has 'Stopped'" ||
            fail "$1: not stopped with the terminal given back: flags $(flags)"
        T send-keys -t "$pane" clear Enter
        wait_until prompt_last || fail "no prompt after the stop"
    }
    background() {
        T send-keys -t "$pane" bg Enter
        wait_until "[ \"\$(state)\" != T ]" || fail "$1: bg did not set it running"
        wait_until prompt_last || fail "no prompt after bg"
    }
    # The pane resized while the program is stopped, and the size set on its terminal (which
    # tells the shell, the foreground then) before the program goes on.
    local tty
    tty=$(T display -p -t "$pane" '#{pane_tty}')
    resize() {
        T resize-window -t t -x "$1" -y "$2"
        wait_until "[ \"\$(stty -F '$tty' size)\" = '$2 $1' ]" || fail "the pane is not $1x$2"
    }
    taken "the start"
    wait_until "row 23 | grep -qF 'символа  12 [1-50]'" || fail "no delay indicator"

    stop "SIGTSTP"
    background "bg"
    T send-keys -t "$pane" fg Enter
    taken "fg after bg"
    T send-keys -t "$pane" 7
    wait_until "row 23 | grep -qF 'символа  11 [1-50]'" || fail "fg after bg: a key does not act"

    stop "SIGTSTP at 80x25"
    resize 60 20
    T send-keys -t "$pane" fg Enter
    wait_until "[ \"\$(flags)\" = '0 1 1' ] && screen_has 'Нужно окно не меньше 80x25'" ||
        fail "stopped at 80x25, continued at 60x20: no notice, flags $(flags)"

    stop "SIGTSTP at 60x20"
    resize 80 25
    background "bg at 80x25"
    T send-keys -t "$pane" fg Enter
    taken "stopped at 60x20, fg after bg at 80x25"
    wait_until "! screen_has 'Нужно окно' && row 23 | grep -qF 'символа  11 [1-50]'" ||
        fail "stopped at 60x20, fg after bg at 80x25: the notice stays"
    T send-keys -t "$pane" 6
    wait_until "row 23 | grep -qF 'символа  12 [1-50]'" || fail "after the resizes a key does not act"

    T send-keys -t "$pane" Escape
    wait_until "[ ! -e /proc/$pid ]" || fail "Esc did not end it"
    wait_until prompt_last || fail "no prompt after Esc"
    T send-keys -t "$pane" "echo \$? > rc; stty -g > after" Enter
    expect_restored 0
}

# Two programs in one foreground process group, the second started once the first has taken the
# terminal: the second says in one line that the terminal is in use and ends with status 1
# having changed nothing; the first goes on, takes keys and gives the terminal back at its Esc.
case_two_programs_one_terminal() {
    start_terminal 80 25
    # The second with no standard descriptor on the terminal: it finds the terminal's node by the
    # terminal's number, the first through its standard output.
    run "./tasklab 2 0 & while [ ! -e go ]; do sleep 0.05; done; ./tasklab 1 0 < /dev/null > /dev/null 2> err2; echo \$? > rc2; wait"
    local row
    row() { screen | sed -n "${1}p"; }
    wait_until "[ \"\$(flags)\" = '0 1 1' ] && screen_has 'Процесс работы с простыми числами'" ||
        fail "the first program did not take the terminal: flags $(flags)"
    wait_until "row 23 | grep -qF 'символа  12 [1-50]'" || fail "no delay indicator"
    T display -p -t "$pane" '#{pane_tty}' > "$work/tty"
    stty -g -F "$(cat "$work/tty")" > "$work/raw"
    touch "$work/go"
    wait_until "[ -s '$work/rc2' ]" || fail "the second program did not end"
    [ "$(cat "$work/rc2")" = 1 ] || fail "the second program ended with $(cat "$work/rc2"), not 1"
    [ "$(wc -l < "$work/err2")" = 1 ] && grep -qF 'терминал занят' "$work/err2" ||
        fail "the second program said: $(cat "$work/err2")"
    [ "$(stty -g -F "$(cat "$work/tty")")" = "$(cat "$work/raw")" ] ||
        fail "the second program changed the terminal's modes"
    [ "$(flags)" = "0 1 1" ] || fail "the second program changed the terminal's screen: $(flags)"
    T send-keys -t "$pane" 7
    wait_until "row 23 | grep -qF 'символа  11 [1-50]'" || fail "the first program takes no keys"
    T send-keys -t "$pane" Escape
    expect_restored 0
}

# The real program built with a sanitizer (AddressSanitizer and UndefinedBehaviorSanitizer, or
# ThreadSanitizer) through keys, a resize, a stop and a continue, and Esc. The program draws on
# /dev/tty, so its stderr goes to a file, where the sanitizers write their reports (UBSan takes no
# log_path); any byte there fails the case, as does an end other than Esc's.
case_sanitized_run() {
    start_terminal 80 25
    # Traced, so that the sanitizer also watches the trace points in the handlers and the writing of
    # the trace at the end.
    run 'sh -c "echo \$\$ > pid; TASKLAB_TRACE=run.trace exec ./tasklab 2 1 2> stderr"'
    wait_until "[ -s '$work/pid' ]" || fail "the program did not start"
    local pid
    pid=$(cat "$work/pid")
    local row
    row() { screen | sed -n "${1}p"; }
    # A failure says what the sanitizer reported, if it did.
    report() {
        [ -s "$work/stderr" ] && { echo "--- the program's stderr:"; cat "$work/stderr"; }
        fail "$1"
    }
    no_report() { [ ! -s "$work/stderr" ] || report "the sanitizer reported $1"; }
    wait_until "screen_has 'Процесс работы с простыми числами'" || report "no title"
    wait_until "[ \"\$(flags)\" = '0 1 1' ]" || report "no take-over: flags $(flags)"
    wait_until "row 7 | grep -qF '      2 3 5 7 11 13'" || report "no primes printed"
    no_report "at the start"

    T send-keys -t "$pane" 4 7 F2
    wait_until "row 24 | grep -qF 'строки    13 [1-16]'" || report "key 4 did not speed the line up"
    wait_until "row 23 | grep -qF 'символа  11 [1-50]'" || report "key 7 did not shorten the delay"
    wait_until "row 4 | grep -qF 'Остановлен'" || report "F2 did not stop the output thread"

    T resize-window -t t -x 70 -y 25
    wait_until "screen_has 'Нужно окно'" || report "no notice at 70x25"
    T resize-window -t t -x 80 -y 25
    wait_until "screen_has 'Процесс работы с простыми числами'" || report "not redrawn at 80x25"
    no_report "after the keys and the resize"

    kill -s TSTP "$pid"
    wait_until "[ \"\$(flags)\" = '1 0 0' ]" || report "not given back on the stop: $(flags)"
    wait_until "grep -q '^State:[[:space:]]*T' /proc/$pid/status" || report "the program did not stop"
    kill -s CONT "$pid"
    wait_until "[ \"\$(flags)\" = '0 1 1' ]" || report "not taken again: $(flags)"
    wait_until "screen_has 'Процесс работы с простыми числами'" || report "not redrawn after the stop"
    T send-keys -t "$pane" 5 F2
    wait_until "row 24 | grep -qF 'строки    12 [1-16]'" || report "key 5 lost after the stop"
    wait_until "row 4 | grep -qvF 'Остановлен'" || report "F2 lost after the stop"

    T send-keys -t "$pane" Escape
    finished
    no_report "by the end"
    expect_restored 0
    [ "$(tail -n 1 "$work/run.trace" | cut -d ' ' -f 3)" = run-end ] || fail "no whole trace written"
    grep -q ' key 1 1 1$' "$work/run.trace" || fail "Esc is not in the trace"
}

# GNU screen keeps no alternate screen by default (altscreen off): what a program leaves on the
# screen stays there. After Esc the program's last picture is blank, the shell's prompt alone.
case_gnu_screen() {
    command -v screen >/dev/null ||
        { echo "SKIP: GNU screen is missing (scripts/install-test-deps brings it)"; exit 77; }
    start_terminal 80 25
    mkdir -m 700 "$work/screens"
    T send-keys -t "$pane" -l "SCREENDIR='$work/screens' screen -q -c /dev/null env PS1='$ ' bash --norc --noprofile"
    T send-keys -t "$pane" Enter
    wait_until "[ \"\$(trimmed)\" = '$' ]" || fail "no shell in GNU screen"
    T send-keys -t "$pane" -l "./tasklab 1 0"
    T send-keys -t "$pane" Enter
    wait_until "screen_has 'Процесс работы с простыми числами'" || fail "no title in GNU screen"
    wait_until "screen_has 'Скорость бегущей строки'" || fail "no indicators in GNU screen"
    T send-keys -t "$pane" Escape
    wait_until "! screen_has 'Процесс работы'" || fail "the program's picture stays after Esc"
    wait_until "[ \"\$(trimmed | tr -d ' \n')\" = '$' ]" || fail "more than the prompt after Esc"
    T send-keys -t "$pane" -l "exit"
    T send-keys -t "$pane" Enter
}

"case_$case_name"
echo "PASS ($case_name)"
