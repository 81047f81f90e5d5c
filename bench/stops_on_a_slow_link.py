#!/usr/bin/env python3
"""The program stopped from outside on real terminal emulators behind a slow link.

    bench/stops_on_a_slow_link.py PROGRAM OUT_DIR [--emulators tmux,screen,xterm,urxvt]
        [--sizes 20x6,80x24] [--rates 4000,20000] [--signals STOP,TSTP] [--runs 2]
        [--stops 10] [--display 41] [--cpu 4]

Each emulator (tmux; GNU screen inside tmux; xterm and urxvt under Xvfb on
displays :DISPLAY and on) runs bench/slow_link.cpp, a relay that reads the
shell's pseudo-terminal at the rate given (bytes per second) and passes it
on, with `bash --norc` behind it. In that bash the program tabulates a heavy
table on one CPU; at random moments it gets `kill -STOP` or `kill -TSTP`,
and `fg` with Enter is typed into the emulator while it is stopped (after a
random 0 to 0.3 s; for TSTP once it has stopped). At the end, the emulator's
screen and scrollback are read back (tmux capture-pane, screen hardcopy,
xterm print-everything, urxvt print-pipe) and read as a person reads them:
the shell's lines split them into stretches; each stretch is read as one
text of whole rows, the program's other texts, and pieces. Counted per run:
the stops, the stretches that end in a piece (a row a stop cut), the rows
never shown whole (overwritten for good), and problems: a piece anywhere but
right above the shell's lines, a row out of order (a row shown again right
below the shell's lines, after a piece or after itself, is in order).

Needs tmux, screen, xterm, rxvt-unicode, xvfb and xdotool. Writes a line per
run and the totals to OUT_DIR/summary.txt, the screens to OUT_DIR.
"""
import argparse
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROW = re.compile(r"(\d{1,5}): [ -]\d\.\d{14}E[+-]\d{3} - [ -]\d\.\d{14}E[+-]\d{3}")
KNOWN = ["Введите следующие значения", "Xn= 0", "Xk= 1", "a= 1", "Eps= -1",
         "Вычисления методом прямоугольников",
         "Нажмите ENTER для заверешения работы программы"]


def wait_for(done, timeout=30.0, step=0.01):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        if done():
            return True
        time.sleep(step)
    return False


class Tmux:
    name = "tmux"

    def __init__(self, work, columns, rows, command, socket="imp-slow"):
        self.socket = f"{socket}-{os.getpid()}"
        self.work = work
        self.tmux(["-f", "/dev/null", "set-option", "-g", "history-limit", "200000", ";",
                   "new-session", "-d", "-s", "w", "-x", str(columns), "-y", str(rows)] + command)

    def tmux(self, arguments, **kw):
        return subprocess.run(["tmux", "-L", self.socket] + arguments, capture_output=True,
                              text=True, **kw).stdout

    def type(self, text):
        for i, chunk in enumerate(text.split("\r")):
            if i > 0:
                self.tmux(["send-keys", "-t", "w", "Enter"])
            if chunk:
                self.tmux(["send-keys", "-t", "w", "-l", "--", chunk])

    def screen(self):
        return self.tmux(["capture-pane", "-p", "-J", "-S", "-", "-t", "w"]).split("\n")

    def close(self):
        self.tmux(["kill-server"])


class Screen(Tmux):
    """GNU screen, attached inside tmux (which gives it its window size)."""
    name = "screen"

    def __init__(self, work, columns, rows, command):
        rc = os.path.join(work, "screenrc")
        with open(rc, "w") as f:
            f.write("defscrollback 100000\nstartup_message off\ndefutf8 on\n"
                    "defencoding UTF-8\n")
        self.session = f"imp-slow-{os.getpid()}"
        super().__init__(work, columns, rows,
                         ["env", "LC_ALL=C.UTF-8", "screen", "-U", "-S", self.session, "-c", rc]
                         + command,
                         socket="imp-scr")

    def screen(self):
        copy = os.path.join(self.work, "hardcopy")
        if os.path.exists(copy):
            os.remove(copy)
        subprocess.run(["screen", "-S", self.session, "-X", "hardcopy", "-h", copy],
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
        wait_for(lambda: os.path.exists(copy) and os.path.getsize(copy) > 0, 5)
        time.sleep(0.3)
        with open(copy, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")

    def close(self):
        subprocess.run(["screen", "-S", self.session, "-X", "quit"])
        super().close()


class X11:
    """An X terminal on an Xvfb display of its own; keys through xdotool."""

    def __init__(self, work, display, argv):
        self.env = dict(os.environ, DISPLAY=f":{display}")
        self.xvfb = subprocess.Popen(["Xvfb", f":{display}", "-screen", "0", "1280x1024x24",
                                      "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        time.sleep(1.0)
        self.print_file = os.path.join(work, "printed")
        self.process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.window = None
        wait_for(self.find_window, 10, 0.1)

    def find_window(self):
        out = subprocess.run(["xdotool", "search", "--pid", str(self.process.pid)],
                             env=self.env, capture_output=True, text=True).stdout.split()
        if out:
            self.window = out[0]
        return self.window is not None

    def xdotool(self, arguments):
        subprocess.run(["xdotool"] + arguments, env=self.env, capture_output=True)

    def type(self, text):
        self.xdotool(["windowfocus", "--sync", self.window])
        for i, chunk in enumerate(text.split("\r")):
            if i > 0:
                self.xdotool(["key", "Return"])
            if chunk:
                self.xdotool(["type", "--delay", "5", "--", chunk])

    def screen(self):
        if os.path.exists(self.print_file):
            os.remove(self.print_file)
        self.xdotool(["windowfocus", "--sync", self.window])
        self.xdotool(["key", self.print_key])
        wait_for(lambda: os.path.exists(self.print_file) and os.path.getsize(self.print_file), 5)
        time.sleep(0.5)
        with open(self.print_file, encoding="utf-8", errors="replace") as f:
            return f.read().split("\n")

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.xvfb.terminate()
        self.xvfb.wait()


class XTerm(X11):
    name = "xterm"
    print_key = "ctrl+F12"

    def __init__(self, work, columns, rows, command, display):
        argv = ["xterm", "-u8", "-geometry", f"{columns}x{rows}",
                "-xrm", "XTerm*saveLines: 200000",
                "-xrm", f"XTerm*printerCommand: cat > {os.path.join(work, 'printed')}",
                "-xrm", "XTerm*printAttributes: 0",
                "-xrm", "XTerm*VT100.translations: #override Ctrl<Key>F12: print-everything()",
                "-e"] + command
        super().__init__(work, display, argv)


class URxvt(X11):
    name = "urxvt"
    print_key = "shift+Print"

    def __init__(self, work, columns, rows, command, display):
        argv = ["urxvt", "-geometry", f"{columns}x{rows}", "-sl", "200000",
                "-print-pipe", f"cat > {os.path.join(work, 'printed')}", "-e"] + command
        super().__init__(work, display, argv)


def children(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        fields = text[text.rfind(")") + 2:].split()
        if int(fields[1]) == pid:
            found.append((int(entry), text[text.find("(") + 1:text.rfind(")")], fields[0]))
    return found


def state(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
        return text[text.rfind(")") + 2]
    except OSError:
        return "?"


def shells(line):
    return (line.startswith("$ ") or line.startswith("[1]") or line == "fg" or
            "taskset -c" in line or "bash: fg" in line)


def read_as_a_person(lines, count, columns=None):
    """The verdict on the screen and scrollback, as the module's text says.
    columns: the lines are the window's rows (not joined where they wrap):
    a row filled to the last column goes on in the next, unless that is the
    shell's."""
    known = KNOWN + [f"N= {count}"]
    # screen's hardcopy keeps a character's low byte alone (U+0412 as 0x12).
    known += ["".join(chr(ord(c) & 0xFF) if ord(c) > 0xFF else c for c in k) for k in known]
    lines = [line.rstrip("\n") for line in lines]
    if columns:
        joined, full = [], False
        for line in lines:
            # A row's first line never goes on from the shell's.
            row_starts = re.match(r" *\d{1,5}: ", line) is not None
            if joined and full and not shells(line) and not (shells(joined[-1]) and row_starts):
                joined[-1] += line
            else:
                joined.append(line)
            full = len(line) >= columns
        lines = joined
    lines = [line.rstrip() for line in lines]
    start = max(i for i, line in enumerate(lines) if " Xn=" in line or line.startswith("Введите"))
    while start > 0 and not lines[start].startswith("$ "):
        start -= 1
    stretches, stretch = [], []
    for line in lines[start + 1:]:
        if shells(line):
            stretches.append(("".join(stretch), True))
            stretch = []
            if line.startswith("$ echo END"):
                break
        else:
            stretch.append(line)
    stretches.append(("".join(stretch), False))
    rows, pieces, problems = [], 0, []
    last_row, last_cut = 0, False
    for text, before_shell in stretches:
        at, first_row, ends_in_row = 0, True, False
        while at < len(text):
            if text[at] == " ":
                at += 1
                continue
            ends_in_row = False
            match = ROW.match(text, at)
            if match:
                row = int(match.group(1))
                if not (first_row and last_cut and row == last_row):
                    if row != last_row + 1:
                        problems.append(f"row {row} after row {last_row}")
                    rows.append(row)
                last_row, first_row, last_cut, ends_in_row = row, False, False, True
                at = match.end()
                continue
            squeezed = text[at:].replace(" ", "")
            known_text = next((k for k in known if squeezed.startswith(k.replace(" ", ""))), None)
            if known_text:
                need, at2 = len(known_text.replace(" ", "")), at
                while need > 0:
                    if text[at2] != " ":
                        need -= 1
                    at2 += 1
                at, last_cut = at2, False
                continue
            # A piece runs to where a row or a known text starts.
            following = at + 1
            while following < len(text) and not (
                    text[following - 1] == " " and text[following] != " " and (
                        ROW.match(text, following) or any(
                            text[following:].replace(" ", "").startswith(k.replace(" ", ""))
                            for k in known))):
                following += 1
            if following >= len(text) and before_shell:
                pieces += 1
                last_cut = True
            else:
                problems.append("piece " + text[at:min(following, at + 60)])
            at = following
        if before_shell and ends_in_row:
            last_cut = True
    never_whole = sorted(set(range(1, count + 1)) - set(rows))
    return {"pieces": pieces, "never_whole": never_whole, "problems": problems}


def one_run(kind, program, out, columns, rows, rate, sig, stops, cpu, display, count, seed):
    work = tempfile.mkdtemp(prefix="imp-slow-")
    log, pid_file = os.path.join(work, "link.log"), os.path.join(work, "shell.pid")
    open(log, "wb").close()
    command = ["env", f"SLOW_LINK_PID_FILE={pid_file}", os.path.join(out, "slow_link"), str(rate),
               log, "--", "env", "PS1=$ ", "LC_ALL=C.UTF-8", "bash", "--norc", "--noprofile"]
    if kind == "tmux":
        emulator = Tmux(work, columns, rows, command)
    elif kind == "screen":
        emulator = Screen(work, columns, rows, command)
    elif kind == "xterm":
        emulator = XTerm(work, columns, rows, command, display)
    else:
        emulator = URxvt(work, columns, rows, command, display)
    rng = random.Random(seed)
    link = lambda: open(log, "rb").read().decode("utf-8", "replace")
    result = {"stops": 0}
    try:
        if not wait_for(lambda: "$ " in link() and os.path.exists(pid_file), 60):
            raise RuntimeError("no prompt")
        shell = int(open(pid_file).read())
        emulator.type(f"taskset -c {cpu} {program}\r")
        if not wait_for(lambda: " Xn=" in link(), 20):
            raise RuntimeError("no dialogue")
        job = next(pid for pid, name, _ in children(shell))  # the job, as bash runs it
        emulator.type(f"0\r1\r{count}\r1\r-1\r")
        if not wait_for(lambda: "    1:" in link(), 30):
            raise RuntimeError("no table")
        for _ in range(stops):
            time.sleep(rng.uniform(0.15, 0.8))
            if state(job) not in "RSD":
                break
            os.kill(job, getattr(signal, "SIG" + sig))
            if sig == "STOP":
                time.sleep(rng.uniform(0.0, 0.3))
            elif not wait_for(lambda: state(job) == "T", 60):
                raise RuntimeError("TSTP did not stop it")
            if state(job) != "T":
                continue
            result["stops"] += 1
            emulator.type("fg\r")
            if not wait_for(lambda: state(job) not in "T", 30):
                raise RuntimeError("not continued")
        if not wait_for(lambda: "Нажмите" in link(), 600, 0.1):
            raise RuntimeError("the table did not end")
        time.sleep(0.5)
        emulator.type("\r")
        if not wait_for(lambda: state(job) == "?", 30):
            raise RuntimeError("the program did not end")
        emulator.type("echo END\r")
        wait_for(lambda: "END" in link().rsplit("echo END", 1)[-1], 30)
        time.sleep(0.5)
        lines = emulator.screen()
        name = f"{kind}-{columns}x{rows}-{rate}-{sig}-{seed}"
        with open(os.path.join(out, name + ".screen"), "w") as f:
            f.write("\n".join(lines))
        result.update(read_as_a_person(lines, count, None if kind == "tmux" else columns))
    except Exception:
        shutil.copy(log, os.path.join(out, f"{kind}-{columns}x{rows}-{rate}-{sig}-{seed}.link"))
        raise
    finally:
        emulator.close()
        shutil.rmtree(work, ignore_errors=True)
    return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("out")
    parser.add_argument("--emulators", default="tmux,screen,xterm,urxvt")
    parser.add_argument("--sizes", default="20x6,80x24")
    parser.add_argument("--rates", default="4000,20000")
    parser.add_argument("--signals", default="STOP,TSTP")
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--stops", type=int, default=10)
    parser.add_argument("--display", type=int, default=41)
    parser.add_argument("--cpu", type=int, default=4)
    a = parser.parse_args()
    a.out = os.path.abspath(a.out)
    os.makedirs(a.out, exist_ok=True)
    subprocess.run(["c++", "-O2", "-o", os.path.join(a.out, "slow_link"),
                    os.path.join(HERE, "slow_link.cpp"), "-lutil"], check=True)
    summary = open(os.path.join(a.out, "summary.txt"), "a")
    totals = {}
    for run in range(a.runs):
        for kind in a.emulators.split(","):
            for size in a.sizes.split(","):
                columns, rows = map(int, size.split("x"))
                for rate in map(int, a.rates.split(",")):
                    for sig in a.signals.split(","):
                        seed = 1000 * run + columns + rate
                        count = max(200, rate // 10)
                        try:
                            r = one_run(kind, os.path.abspath(a.program), a.out, columns, rows,
                                        rate, sig, a.stops, a.cpu, a.display, count, seed)
                        except Exception as error:  # the run is reported, the rest go on
                            r = {"stops": 0, "error": str(error)}
                        line = (f"{kind} {size} {rate} B/s {sig}: stops {r['stops']}, rows cut "
                                f"{r.get('pieces', '-')}, never whole "
                                f"{len(r.get('never_whole', []))} {r.get('never_whole', [])[:5]}, "
                                f"problems {len(r.get('problems', []))} "
                                f"{r.get('problems', [])[:3]} {r.get('error', '')}")
                        print(line, flush=True)
                        summary.write(line + "\n")
                        summary.flush()
                        t = totals.setdefault(sig, [0, 0, 0, 0, 0])
                        t[0] += r["stops"]
                        t[1] += r.get("pieces", 0)
                        t[2] += len(r.get("never_whole", []))
                        t[3] += len(r.get("problems", []))
                        t[4] += 1 if "error" in r else 0
    for sig, (stops, cut, never, problems, errors) in totals.items():
        line = (f"TOTAL {sig}: {stops} stops, {cut} rows cut, {never} rows never whole, "
                f"{problems} problems, {errors} runs failed")
        print(line)
        summary.write(line + "\n")


if __name__ == "__main__":
    main()
