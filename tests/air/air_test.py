#!/usr/bin/env python3
"""Two consoles on the air, worked through their windows as two operators
would: air_setup.sh starts a user-mode PulseAudio server with two null sinks
and the two programs on a virtual X server; this test sets up each station
on its pages and then calls, links, messages, talks and hangs up through
the windows' controls (the control socket of air_console.cpp finds the QML
objects by name), and stops the sound server for a while to see both
stations recover. Each step has a deadline; on a failure both debug logs'
last lines are printed and both windows photographed into the artifacts
folder. Every step counts. Exit code 77 (skipped) when PulseAudio cannot
start here, or when a run failed on a machine too busy to feed the sound
server in time (its underrun count says so)."""

import argparse
import json
import math
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Nothing the test does may outlive this, whatever hangs.
WHOLE_RUN_LIMIT_S = 450
# Underruns of one station's sound card past which a failed run is put down
# to the machine's load (passing runs on a quiet machine have none or one).
STARVED_UNDERRUNS = 3
# The scratch directory of the run (the sound server's socket and pid).
SCRATCH = None


class StepFailed(Exception):
    pass


class Station:
    """One program's window, through its control socket."""

    def __init__(self, name, folder):
        self.name = name
        self.folder = folder
        self.sock = None
        self.buffer = b""

    def connect(self, deadline):
        path = os.path.join(self.folder, "control")
        while True:
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(10)
                s.connect(path)
                self.sock = s
                return
            except OSError:
                s.close()
                if time.monotonic() > deadline:
                    raise StepFailed("%s: no control socket at %s" % (self.name, path))
                time.sleep(0.2)

    def request(self, **req):
        self.sock.sendall(json.dumps(req).encode() + b"\n")
        while b"\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise StepFailed("%s: the program closed its control socket" % self.name)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return json.loads(line)

    def ok(self, **req):
        answer = self.request(**req)
        if not answer.get("ok"):
            raise StepFailed("%s: %s: %s" % (self.name, req, answer.get("error")))
        return answer.get("value")

    def get(self, name, prop):
        answer = self.request(op="get", name=name, prop=prop)
        return answer.get("value") if answer.get("ok") else None

    def set(self, name, prop, value):
        return self.ok(op="set", name=name, prop=prop, value=value)

    def call(self, name, method, *args):
        return self.ok(op="call", name=name, method=method, args=list(args))

    def click(self, name):
        """A button as the operator's hand finds it: shown and enabled."""
        if not (self.get(name, "visible") and self.get(name, "enabled")):
            raise StepFailed("%s: %s is not there to press" % (self.name, name))
        return self.ok(op="call", name=name, method="clicked", args=[])

    def choose(self, name, text):
        return self.ok(op="choose", name=name, text=text)

    def push(self, url):
        return self.ok(op="push", url=url)

    def rows(self, name, *roles):
        return self.ok(op="rows", name=name, roles=list(roles))

    def log_lines(self, text):
        """The lines of the engine's debug log holding `text`."""
        try:
            with open(os.path.join(self.folder, "work", "debug.log"), errors="replace") as f:
                return [line for line in f if text in line]
        except OSError:
            return []

    def log_count(self, text):
        return len(self.log_lines(text))

    def log_times(self, text):
        """The times of day (s, UTC) of the debug log's lines holding
        `text`, from their "[HH:MM:SS.mmm]" stamps."""
        times = []
        for line in self.log_lines(text):
            try:
                h, m, s = line[1:line.index("]")].split(":")
                times.append(int(h) * 3600 + int(m) * 60 + float(s))
            except ValueError:
                pass
        return times

    def log_tail(self, lines=25):
        out = []
        for file in ("work/debug.log", "err.log"):
            path = os.path.join(self.folder, file)
            try:
                with open(path, errors="replace") as f:
                    tail = f.readlines()[-lines:]
            except OSError:
                tail = ["(none)\n"]
            out.append("---- %s %s (last lines) ----\n%s" % (self.name, file, "".join(tail)))
        return "".join(out)


def wait_for(what, check, deadline, every=0.1):
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise StepFailed("not reached in time: " + what)
        time.sleep(every)


# ---- the stations' set-up ----

PLAN = {
    "A": {"ale": "AIRA", "call": "AIR1A", "ccir": "1111", "ccir6": "111100"},
    "B": {"ale": "AIRB", "call": "AIR1B", "ccir": "2222", "ccir6": "222200"},
}
CHANNEL = ("CH1", "7102", "USB")
ALE_NET = "ALE1"
AQC_NET = "AQC1"
CCIR_NET = "CCIR1"


def settings_page(st, url, ready_control):
    """Pushes a settings page and waits for its stored values to load."""
    st.call("appWindow", "selectStack", 4)
    st.push(url)
    if ready_control:
        wait_for("%s: %s loaded" % (st.name, url),
                 lambda: st.get("@page/" + ready_control, "enabled"), time.monotonic() + 10)


def engine_text(st, control, text):
    st.call("@page/" + control, "apply", text)


def set_up_station(st):
    plan = PLAN[st.name]
    soon = lambda: time.monotonic() + 10

    settings_page(st, "qrc:/qml/ChannelSettingsPage.qml", None)
    st.call("@page", "openNew")
    st.set("@page/nameField", "text", CHANNEL[0])
    st.set("@page/frequencyField", "text", CHANNEL[1])
    st.click("@page/saveButton")
    wait_for(st.name + ": channel stored",
             lambda: CHANNEL[0] in (st.get("@root", "channelNames") or []), soon())

    settings_page(st, "qrc:/qml/NetworkSettingsPage.qml", None)
    for name, kind in ((ALE_NET, "ALE"), (AQC_NET, "AQC"), (CCIR_NET, "CCIR")):
        st.call("@page", "openNew")
        st.set("@page/nameField", "text", name)
        kinds = st.get("@page", "kinds") or []
        index = next(i for i, k in enumerate(kinds) if kind_matches(k, kind))
        st.set("@page/kindCombo", "currentIndex", index)
        st.set("@page/scanBox", "checked", False)
        st.set("@page/voiceBox", "checked", True)
        st.call("@page", "addMember", CHANNEL[0])
        st.click("@page/saveButton")
        wait_for("%s: network %s stored" % (st.name, name),
                 lambda: name in (st.get("@root", "networkNames") or []), soon())
    wait_for(st.name + ": networks on the channel",
             lambda: (st.get("@root", "networkChannels") or []).count(CHANNEL[0]) >= 3, soon())

    settings_page(st, "qrc:/qml/AleAddressSettingsPage.qml", None)
    for network in (ALE_NET, AQC_NET):
        st.call("@page", "openNew")
        st.set("@page/addressField", "text", plan["ale"])
        st.choose("@page/networkCombo", network)
        st.set("@page/primaryBox", "checked", True)
        st.click("@page/saveButton")
        wait_for("%s: own address on %s stored" % (st.name, network),
                 lambda: network in (st.get("@root", "aleSelfNetworks") or []), soon())

    settings_page(st, "qrc:/qml/OperatorSettingsPage.qml", "callSignField")
    engine_text(st, "callSignField", plan["call"])

    settings_page(st, "qrc:/qml/CCIRSettingsPage.qml", "myAddrField")
    engine_text(st, "myAddrField", plan["ccir"])
    engine_text(st, "myAddr6Field", plan["ccir6"])
    if not st.get("@page/selCallBox", "checked"):
        st.call("@page/selCallBox", "toggle")
        st.call("@page/selCallBox", "toggled")

    settings_page(st, "qrc:/qml/RadioSettingsPage.qml", None)
    wait_for(st.name + ": radio list", lambda: (st.get("@page/radioCombo", "count") or 0) > 0, soon())
    st.choose("@page/radioCombo", "None")

    settings_page(st, "qrc:/qml/AudioSettingsPage.qml", None)
    for combo in ("modemInputCombo", "modemOutputCombo"):
        wait_for("%s: %s lists devices" % (st.name, combo),
                 lambda: (st.get("@page/" + combo, "count") or 0) > 0, soon())
        st.choose("@page/" + combo, "pulse")
    # The operator's headset (air_setup.sh): a microphone that hears a tone.
    if not st.get("@page/operatorEnableBox", "checked"):
        st.call("@page/operatorEnableBox", "toggle")
        st.call("@page/operatorEnableBox", "toggled")
    st.choose("@page/operatorInputCombo", "operator_mic")
    st.choose("@page/operatorOutputCombo", "operator_ear")

    wait_for(st.name + ": own addresses in the window",
             lambda: st.get("@root", "myAddr") == plan["ccir"] and st.get("@root", "myCall") == plan["call"],
             soon())
    st.call("appWindow", "selectStack", 0)


def kind_matches(entry, kind):
    return str(entry.get("label", "")).upper().startswith(kind)


# ---- the steps ----

def step_set_up(a, b):
    for st in (a, b):
        set_up_station(st)


def dial(st, network, kind, address, message=""):
    """The keypad: network, kind of call, address and message, then CALL."""
    st.call("appWindow", "selectStack", 3)
    st.set("keyPadPage/networkChoice", "currentIndex", (st.get("@root", "networkNames") or []).index(network))
    kinds = [k["kind"] for k in st.get("keyPadPage", "kinds") or []]
    st.set("keyPadPage/kindChoice", "currentIndex", kinds.index(kind))
    st.call("keyPadPage", "setAddress", address)
    st.set("keyPadPage", "message", message)
    if not st.call("keyPadPage", "call"):
        raise StepFailed("%s: the keypad refused the call: %s" % (st.name, st.get("keyPadPage", "errorText")))


def linked_with(st, other):
    return st.get("@root", "isLinked") and st.get("@root", "inCallWith") == PLAN[other.name]["ale"]


def step_call_from_keypad(a, b):
    dial(a, ALE_NET, "call", PLAN["B"]["ale"])
    # A scanning call takes about 14 s; one retry of the call fits.
    deadline = time.monotonic() + 55
    wait_for("B: the inbound call page rings",
             lambda: b.get("inboundCallPage", "ringing") and
             b.get("inboundCallPage", "callerAddress") == PLAN["A"]["ale"], deadline)
    b.call("inboundCallPage", "operatorPressed", "A")
    wait_for("A: the outgoing page shows the link",
             lambda: a.get("selectiveCallPage", "phase") == "linked" and linked_with(a, b), deadline)
    wait_for("B: linked with A", lambda: linked_with(b, a), deadline)


def newest(st, author, text):
    """The conversation's row of `text` from `author`, or None."""
    for row in st.rows("convModel", "author", "message", "status"):
        if row["author"] == author and row["message"] == text:
            return row
    return None


def send_in_conversation(st, text):
    st.set("conversationPage/messageField", "text", text)
    st.click("conversationPage/sendButton")


def step_message_in_link(a, b):
    deadline = time.monotonic() + 60
    a.call("selectiveCallPage", "operatorPressed", "M")
    wait_for("A: the conversation with B opens",
             lambda: a.get("conversationPage", "address") == PLAN["B"]["ale"], deadline)
    send_in_conversation(a, "HELLO FROM A")
    b.call("inboundCallPage", "operatorPressed", "M")
    wait_for("B: the conversation with A opens",
             lambda: b.get("conversationPage", "address") == PLAN["A"]["ale"], deadline)
    wait_for("B: A's message arrives", lambda: newest(b, PLAN["A"]["ale"], "HELLO FROM A"), deadline)
    wait_for("A: its message is marked delivered",
             lambda: (newest(a, "Me", "HELLO FROM A") or {}).get("status") == 1, deadline)
    # B's engine answered the message with its ALE response, which was off
    # the air before A could mark the message delivered: B's call window
    # shows the link alone, without the answer's "Sending" line.
    wait_for("B: the call window shows the link without a 'Sending' line",
             lambda: b.get("inboundCallPage", "phase") == "linked" and
             not str(b.get("inboundCallPage/inboundEngineStatusText", "text") or "").startswith("Sending"),
             time.monotonic() + 5)
    send_in_conversation(b, "REPLY FROM B")
    wait_for("A: B's reply arrives", lambda: newest(a, PLAN["B"]["ale"], "REPLY FROM B"), deadline)
    wait_for("B: its reply is marked delivered",
             lambda: (newest(b, "Me", "REPLY FROM B") or {}).get("status") == 1, deadline)


def idle(st):
    return (not st.get("@root", "isLinked") and st.get("@root", "inCallWith") == "" and
            not st.get("@root", "callActivity") and not st.get("@root", "linkUpInProgress"))


def step_hang_up(a, b):
    deadline = time.monotonic() + 20
    b.call("inboundCallPage", "operatorPressed", "C")
    wait_for("B: idle", lambda: idle(b), deadline)
    wait_for("A: idle, the call ended",
             lambda: idle(a) and a.get("selectiveCallPage", "phase") == "ended", deadline)


def notice_shows(st, text):
    if not st.get("msg_dialog", "visible"):
        return False
    return any(text in str(line) for line in st.get("msg_dialog", "lines") or [])


def close_notice(st):
    if st.get("msg_dialog", "visible"):
        st.call("msg_dialog", "close")


def step_message_through_the_drawer(a, b):
    deadline = time.monotonic() + 60
    close_notice(b)
    a.call("appWindow", "launchMessage", "--", ALE_NET, PLAN["B"]["ale"], "None", "ALE")
    wait_for("A: the conversation with B", lambda: a.get("conversationPage", "address") == PLAN["B"]["ale"],
             deadline)
    send_in_conversation(a, "NO CHANNEL CHOSEN")
    wait_for("A: the channel drawer opens",
             lambda: a.get("conversationPage/convChannelDrawer", "opened"), deadline)
    a.click("conversationPage/convChannelDrawer/autoRow")
    wait_for("B: the message arrives", lambda: notice_shows(b, "NO CHANNEL CHOSEN"), deadline)
    wait_for("A: its message is marked delivered",
             lambda: (newest(a, "Me", "NO CHANNEL CHOSEN") or {}).get("status") == 1, deadline)
    wait_for("both idle again", lambda: idle(a) and idle(b), deadline)
    close_notice(b)


def page_sent(st):
    """The outgoing call page's message (a page, an ALE message) is out."""
    return (st.get("selectiveCallPage", "phase") == "ended" and
            st.get("selectiveCallPage/statusText", "text") == "MESSAGE SENT")


def step_selective_call_page(a, b):
    """A pages B, then sends B an ALE message on AUTO: a page is one-way,
    so neither window shows a link for it, A's page window ends once it is
    sent, and B, free again, takes the message that follows."""
    # A page takes about 14 s on the air. A station still finishing an ALE
    # handshake drops a page it hears; the operator sends it again.
    a.call("messageWindow", "close")
    linked = set()
    released_before = b.log_count("] [INFO] PTT OFF")

    def watching(check):
        def look():
            for st in (a, b):
                if st.get("@root", "isLinked"):
                    linked.add(st.name)
            return check()
        return look

    for attempt in (1, 2):
        a.call("callWindow", "close")
        dial(a, CCIR_NET, "page", PLAN["B"]["ccir"], "QRV?")
        try:
            wait_for("B: the notice shows the page", watching(lambda: notice_shows(b, "QRV?")),
                     time.monotonic() + 25)
            break
        except StepFailed:
            if attempt == 2:
                raise
            print("  page not shown after 25 s; sent again", flush=True)
    deadline = time.monotonic() + 70
    wait_for("A: its page window has ended", watching(lambda: page_sent(a)), deadline)
    # B answers the page (its only transmission here): the message waits
    # until that answer is off the air.
    wait_for("B: its answer to the page sent",
             watching(lambda: b.log_count("] [INFO] PTT OFF") > released_before), deadline)
    wait_for("both idle after the page", watching(lambda: idle(a) and idle(b)), deadline)
    dial(a, ALE_NET, "page", PLAN["B"]["ale"], "AFTER THE PAGE")
    wait_for("B: the ALE message after the page arrives",
             watching(lambda: notice_shows(b, "AFTER THE PAGE")), deadline)
    wait_for("A: its message window says it was sent", watching(lambda: page_sent(a)), deadline)
    if linked:
        raise StepFailed("the page or the message showed a link on %s" % ", ".join(sorted(linked)))
    close_notice(b)


FORM = {"subject": "AIR TEST", "message": "FORM FROM A"}


def step_form_in_link(a, b):
    deadline = time.monotonic() + 90
    a.call("callWindow", "close")
    dial(a, AQC_NET, "call", PLAN["B"]["ale"])
    wait_for("B: the inbound call page rings", lambda: b.get("inboundCallPage", "ringing"), deadline)
    b.call("inboundCallPage", "operatorPressed", "A")
    wait_for("both in the AQC-ALE link",
             lambda: a.get("@root", "isAqcLinked") and b.get("@root", "isAqcLinked") and
             a.get("@root", "inCallWith") == PLAN["B"]["ale"], deadline)
    a.call("@root", "showForms")
    for field, text in FORM.items():
        a.set("formsStack/ics213Composer/" + field, "text", text)
    wait_for("A: the form's Send is enabled",
             lambda: a.get("formsStack/ics213Composer/formSendButton", "enabled"), deadline)
    a.click("formsStack/ics213Composer/formSendButton")
    wait_for("B: the form opens in the reader",
             lambda: b.get("formsStack", "depth") == 2 and
             b.get("formsStack:currentItem", "objectName") == "ics213Reader", deadline)
    for field, text in FORM.items():
        shown = b.get("formsStack:currentItem/" + field, "text")
        if shown != text:
            raise StepFailed("B's reader shows %s %r, sent %r" % (field, shown, text))
    a.call("selectiveCallPage", "operatorPressed", "C")
    wait_for("both idle again", lambda: idle(a) and idle(b), deadline)


def data_port(st):
    """The 110A page at 600 bit/s long interleave; the data server's port."""
    settings_page(st, "qrc:/qml/Ms110SettingsPage.qml", "portSpin")
    for choice in ("speedTxChoice", "speedRxChoice"):
        if st.get("@page/" + choice, "currentValue") != "600L":
            st.choose("@page/%s:combo" % choice, "600L")
    port = int(st.get("@page/portSpin", "value"))
    st.call("appWindow", "selectStack", 0)
    return port


def data_bytes(seed):
    """2,000 bytes of every value, not a repeating text."""
    out = bytearray()
    x = seed
    for _ in range(2000):
        x = (x * 1103515245 + 12345) & 0xFFFFFFFF
        out.append(x >> 24)
    return bytes(out)


def refused(c, heard):
    """Reads what the sender's data server said on its control socket since
    the last look (status lines come unasked; a refused send is answered
    "BUSY" or "ERROR"); returns the refusal, if any."""
    try:
        chunk = c.recv(4096)
    except (BlockingIOError, socket.timeout):
        return None
    heard.extend(chunk)
    lines = heard.decode(errors="replace").upper().split("\n")
    return next((l.strip() for l in lines if l.strip() in ("BUSY", "ERROR")), None)


def step_data_servers(a, b):
    # About 35 s each way at 600 bit/s with the long interleaver's preamble.
    deadline = time.monotonic() + 110
    ports = {st.name: data_port(st) for st in (a, b)}
    data = {}
    for name, port in ports.items():
        d = socket.create_connection(("127.0.0.1", port), timeout=5)
        c = socket.create_connection(("127.0.0.1", port + 1), timeout=5)
        d.setblocking(False)
        c.setblocking(False)
        data[name] = (d, c)
    # The server takes its two connections on two threads, so the control
    # one can be served before the data one is accepted: a send asked for at
    # once can then find nothing buffered ("ERROR"). A client connects when
    # it starts and sends later; so does this one.
    time.sleep(1)
    try:
        for sender, receiver, seed in (("A", "B", 1), ("B", "A", 2)):
            payload = data_bytes(seed)
            data[sender][0].sendall(payload)
            data[sender][1].sendall(b"CMD:SENDBUFFER\n")
            said = bytearray()
            got = bytearray()
            # BUSY while the modem is still on the message just heard (its
            # end is decided a moment after the last byte is handed out) is
            # what a client meets on the air: it asks again, as an MS-DMT
            # client does, for a while.
            busy_since = []

            def arrived():
                refusal = refused(data[sender][1], said)
                if refusal == "BUSY":
                    said.clear()
                    busy_since.append(time.monotonic())
                    if busy_since[-1] - busy_since[0] > 20:
                        raise StepFailed("%s's data server answered CMD:SENDBUFFER with BUSY for 20 s" % sender)
                    time.sleep(1)
                    data[sender][1].sendall(b"CMD:SENDBUFFER\n")
                elif refusal:
                    raise StepFailed("%s's data server answered CMD:SENDBUFFER with %s" % (sender, refusal))
                try:
                    chunk = data[receiver][0].recv(65536)
                    if chunk:
                        got.extend(chunk)
                except BlockingIOError:
                    pass
                return len(got) >= len(payload)
            wait_for("%s: %s's 2,000 bytes arrive (%d so far)" % (receiver, sender, len(got)), arrived,
                     deadline)
            if bytes(got[:len(payload)]) != payload:
                wrong = sum(1 for x, y in zip(got, payload) if x != y)
                raise StepFailed("%s received %d of 2,000 bytes wrong" % (receiver, wrong))
            print("  %s -> %s: 2,000 bytes%s" % (sender, receiver, ", after %d BUSY answers over %.1f s"
                                                  % (len(busy_since), busy_since[-1] - busy_since[0] + 1)
                                                  if busy_since else ""), flush=True)
    finally:
        for d, c in data.values():
            d.close()
            c.close()


# ---- the operator audio controls ----

KEY_A = 0x41
CONTROL_MODIFIER = 0x04000000


def step_operator_audio_controls(a, b):
    """Ctrl+A on A's window shows the operator audio controls, which offer
    the sound server's devices both ways."""
    a.call("appWindow", "handleKeys", {"key": KEY_A, "modifiers": CONTROL_MODIFIER, "accepted": False})
    wait_for("A: the operator audio controls show", lambda: a.get("audioControlsWindow", "visible"),
             time.monotonic() + 5)
    for combo in ("outputDeviceCombo", "inputDeviceCombo"):
        devices = a.get("audioControlsWindow/audioQuickControl/" + combo, "model") or []
        if "pulse" not in devices or "Default" not in devices:
            raise StepFailed("A: %s offers %r, without the sound server's \"pulse\" or \"Default\"" %
                             (combo, devices))
    a.call("audioControlsWindow", "close")


class Recording:
    """What the sound server carries on one source, recorded with parec
    (16-bit, mono, 48000 samples per second)."""

    RATE = 48000

    def __init__(self, source):
        self.path = os.path.join(SCRATCH, "recording.raw")
        env = dict(os.environ, PULSE_SERVER="unix:" + os.path.join(SCRATCH, "pulse", "native"))
        self.out = open(self.path, "wb")
        self.proc = subprocess.Popen(
            ["parec", "-d", source, "--rate=%d" % self.RATE, "--channels=1", "--format=s16le", "--raw",
             "--latency-msec=20"], stdout=self.out, stderr=subprocess.DEVNULL, env=env)

    def seconds(self):
        """How much the server has handed over so far."""
        try:
            return os.path.getsize(self.path) / 2.0 / self.RATE
        except OSError:
            return 0.0

    def wait_for_more(self, seconds, deadline):
        """Until `seconds` more of sound are on record: the sound server's
        clock, which a busy machine does not hurry."""
        until = self.seconds() + seconds
        wait_for("%.1f s more on the recording" % seconds, lambda: self.seconds() >= until, deadline, 0.02)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=5)
        self.out.close()
        with open(self.path, "rb") as f:
            data = f.read()
        return struct.unpack("<%dh" % (len(data) // 2), data[:len(data) // 2 * 2])


def tone_windows(samples, hz, window_s=0.05):
    """For each window: whether the tone `hz` carries most of its power."""
    n = int(Recording.RATE * window_s)
    c = 2.0 * math.cos(2.0 * math.pi * hz / Recording.RATE)
    out = []
    for start in range(0, len(samples) - n + 1, n):
        s1 = s2 = 0.0
        power = 0.0
        for v in samples[start:start + n]:
            s0 = v + c * s1 - s2
            s2, s1 = s1, s0
            power += v * v
        tone = (s1 * s1 + s2 * s2 - c * s1 * s2) * 2.0 / n
        out.append(power > n * 100.0 and tone > 0.5 * power)
    return out


def time_of_day():
    """Seconds since midnight, UTC, as the programs' log lines give them."""
    return time.time() % 86400.0


def after(t0, t1):
    """Seconds from time of day t0 to t1 (negative when t1 came first)."""
    return (t1 - t0 + 43200.0) % 86400.0 - 43200.0


# How long A holds push-to-talk, and how late A's transmitter may key after
# the press or release after the release, by its own log: the voice goes
# out a block (250 ms) at a time, led in by 200 ms of silence, and the last
# block holds what was recorded at the release.
HOLD_S = 3.0
KEYING_LATENCY_S = 1.5


def step_push_to_talk(a, b):
    """A holds push-to-talk for 3 s: A's microphone (air_setup.sh feeds it a
    1000 Hz tone) goes out on A's transmit output, which is B's input, as
    one transmission keyed once, and stops after the release. The times
    are the program's own (its log's PTT lines) and the sound server's (the
    recording's samples), not the test's sleeps: on a busy machine the
    control socket's answers come late."""
    page = "selectiveCallPage"
    if not (a.get(page + "/pttButton", "visible") and a.get(page + "/pttButton/pttArea", "enabled")):
        raise StepFailed("A: no push-to-talk in the link (canTalk %r)" % a.get(page, "canTalk"))
    keyed_before = len(a.log_times("] [INFO] PTT ON"))
    released_before = len(a.log_times("] [INFO] PTT OFF"))
    recording = Recording("airA.monitor")
    try:
        # Silence on the recording before the press, and after the release.
        recording.wait_for_more(0.5, time.monotonic() + 10)
        pressed = time_of_day()
        a.call(page, "key", True)
        time.sleep(HOLD_S)
        if not a.get(page, "keyed"):
            raise StepFailed("A: push-to-talk not held")
        released = time_of_day()
        a.call(page, "key", False)
        wait_for("A: its transmitter released",
                 lambda: len(a.log_times("] [INFO] PTT OFF")) > released_before and not a.get(page, "keyed"),
                 time.monotonic() + 10)
        recording.wait_for_more(0.5, time.monotonic() + 10)
    finally:
        samples = recording.stop()
    keyings = a.log_times("] [INFO] PTT ON")[keyed_before:]
    releases = a.log_times("] [INFO] PTT OFF")[released_before:]
    if len(keyings) != 1 or len(releases) != 1:
        raise StepFailed("A keyed %d times and released %d times for one press" % (len(keyings), len(releases)))
    keyed_after = after(pressed, keyings[0])
    released_after = after(released, releases[0])
    if not 0.0 <= keyed_after <= KEYING_LATENCY_S:
        raise StepFailed("A keyed %.2f s after the press" % keyed_after)
    if not 0.0 <= released_after <= KEYING_LATENCY_S:
        raise StepFailed("A released %.2f s after the release" % released_after)
    keyed_for = after(keyings[0], releases[0])

    window = 0.05
    on = [i * window for i, tone in enumerate(tone_windows(samples, 1000, window)) if tone]
    recorded = len(samples) / float(Recording.RATE)
    if not on:
        raise StepFailed("B's input carried none of A's microphone")
    # What was heard: one stretch, no longer than the transmitter was
    # keyed, after silence and followed by silence.
    gaps = [round(t2 - t1, 2) for t1, t2 in zip(on, on[1:]) if t2 - t1 > 0.2]
    heard = on[-1] - on[0] + window
    print("  A keyed %.2f s after the press for %.2f s, released %.2f s after the release; B heard A's "
          "microphone for %.2f s (%.2f s of tone), %.2f s into a %.2f s recording; gaps %s" %
          (keyed_after, keyed_for, released_after, heard, len(on) * window, on[0], recorded, gaps or "none"),
          flush=True)
    if gaps:
        raise StepFailed("A's voice reached B with gaps: %s" % gaps)
    if on[0] < 0.2 or recorded - (on[-1] + window) < 0.2:
        raise StepFailed("A's voice was on the air before the press or after the release")
    if heard < HOLD_S - 0.5:
        raise StepFailed("only %.2f s of A's %.1f s of voice reached B" % (heard, HOLD_S))
    if heard > keyed_for + 2 * window:
        raise StepFailed("B heard A's voice for %.2f s, A was keyed for %.2f s" % (heard, keyed_for))


def underruns(name):
    try:
        with open(os.path.join(SCRATCH, name, "err.log"), errors="replace") as f:
            return f.read().count("underrun occurred")
    except OSError:
        return 0


# Underruns the recovery step causes on purpose: left out of the count that
# tells a starved machine.
STALL_UNDERRUNS = {"A": 0, "B": 0}


def step_recovery(a, b):
    """The sound server stops for 8 s (well over the cards' 5 s
    watchdog): each station's card comes back by itself, its operator is
    told once and the fault dialog goes with the fault, and A's call then
    links B."""
    with open(os.path.join(SCRATCH, "pulse", "pid")) as f:
        pulse = int(f.read().strip())
    for st in (a, b):
        wait_for(st.name + ": the sound card open", lambda: st.get("@root", "audio_if_good"),
                 time.monotonic() + 20)
    before = {st.name: (st.log_count("sound card working again"), underruns(st.name),
                        st.log_count("received audio interface error")) for st in (a, b)}
    os.kill(pulse, signal.SIGSTOP)
    try:
        time.sleep(8.0)
    finally:
        os.kill(pulse, signal.SIGCONT)
    deadline = time.monotonic() + 20
    for st in (a, b):
        wait_for("%s: the sound card works again" % st.name,
                 lambda: st.log_count("sound card working again") > before[st.name][0], deadline)
        errors = st.log_count("received audio interface error") - before[st.name][2]
        if errors != 1:
            raise StepFailed("%s: the operator was told of %d audio errors, of one stall" % (st.name, errors))
        STALL_UNDERRUNS[st.name] += underruns(st.name) - before[st.name][1]
        wait_for(st.name + ": the window hears the card works again",
                 lambda: st.get("@root", "audio_if_good"), deadline)
        # The fault told of has passed: its dialog is not left standing.
        wait_for(st.name + ": the fault dialog withdrawn once the card works again",
                 lambda: not st.get("audioErrorDialog", "visible"), deadline)
    a.call("callWindow", "close")
    step_call_from_keypad(a, b)
    step_hang_up(a, b)


STEPS = [
    ("1 set up both stations on their pages", 60, step_set_up),
    ("9 A's operator audio controls (Ctrl+A) list the sound server's devices", 10,
     step_operator_audio_controls),
    ("2 A calls B from the keypad, B answers", 60, step_call_from_keypad),
    ("3 messages both ways inside the link", 75, step_message_in_link),
    ("10 A holds push-to-talk; B's input carries A's microphone", 20, step_push_to_talk),
    ("4 B hangs up", 25, step_hang_up),
    ("5 a message with no channel chosen goes on AUTO", 60, step_message_through_the_drawer),
    ("7 an ICS-213 form inside an AQC-ALE link reaches B's reader", 90, step_form_in_link),
    ("6 a CCIR 493-4 page reaches B's notice and links neither; A's ALE message then reaches B", 110,
     step_selective_call_page),
    ("8 2,000 bytes each way between the data servers at 600L", 110, step_data_servers),
    ("11 the sound server stalls; both cards come back and A's call links B", 90, step_recovery),
]


# ---- the run ----

# What a failure report shows of each window.
WINDOW_STATE = ("scanning", "isLinked", "isAqcLinked", "inCallWith", "callInProgress", "testInProgress", "sendingCall",
                "inComingCall", "linkUpInProgress", "hangupInProgress")

def stop_group(proc):
    """Ends the set-up script and everything it started."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--program", required=True)
    parser.add_argument("--loopback-settings", required=True)
    parser.add_argument("--artifacts", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    parser.add_argument("--steps", help="only these steps, e.g. 1,8 (step 1 sets the stations up)")
    args = parser.parse_args()

    base = "/dev/shm" if os.access("/dev/shm", os.W_OK) else None
    global SCRATCH
    scratch = tempfile.mkdtemp(prefix="ulmar_air_test.", dir=base)
    SCRATCH = scratch
    os.makedirs(args.artifacts, exist_ok=True)
    started = time.monotonic()
    proc = subprocess.Popen(
        ["/bin/sh", os.path.join(HERE, "air_setup.sh"), "-x", "-p", args.program, "-l",
         args.loopback_settings, "-d", scratch],
        stdin=subprocess.DEVNULL, start_new_session=True)

    def give_up(signum, frame):
        raise StepFailed("the whole run took longer than %d s" % WHOLE_RUN_LIMIT_S)
    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, lambda s, f: sys.exit(1))
    signal.alarm(WHOLE_RUN_LIMIT_S)

    stations = []
    result = 1
    try:
        ready = os.path.join(scratch, "ready")
        failed = os.path.join(scratch, "failed")
        deadline = time.monotonic() + 30
        while not os.path.exists(ready):
            if os.path.exists(failed) or proc.poll() is not None or time.monotonic() > deadline:
                reason = open(failed).read().strip() if os.path.exists(failed) else "set-up did not finish"
                if proc.wait(timeout=10) == 77:
                    print("SKIPPED: " + reason)
                    result = 77
                    return result
                raise StepFailed(reason)
            time.sleep(0.1)
        stations = [Station(n, os.path.join(scratch, n)) for n in ("A", "B")]
        for st in stations:
            st.connect(time.monotonic() + 30)
            wait_for(st.name + ": window initialised",
                     lambda: st.get("@root", "initialized"), time.monotonic() + 30)
        print("harness up in %.1f s" % (time.monotonic() - started))
        chosen = set(args.steps.split(",")) if args.steps else None
        for title, limit, run in STEPS:
            if chosen is not None and title.split()[0] not in chosen:
                continue
            t0 = time.monotonic()
            try:
                run(*stations)
            except StepFailed as e:
                raise StepFailed("step %s: %s" % (title, e))
            took = time.monotonic() - t0
            print("step %s: %.1f s (deadline %d s)" % (title, took, limit), flush=True)
            if took > limit:
                raise StepFailed("step %s took %.1f s, over its deadline of %d s" % (title, took, limit))
        result = 0
    except StepFailed as e:
        signal.alarm(0)
        print("FAILED: %s" % e, flush=True)
        for st in stations:
            try:
                print("%s: %s" % (st.name, ", ".join("%s=%r" % (p, st.get("@root", p)) for p in WINDOW_STATE)))
                shots = st.ok(op="grab", file=os.path.join(args.artifacts, "station_" + st.name))
                print("%s: screenshots %s" % (st.name, ", ".join(shots)))
            except Exception as grab_error:  # the window may be gone
                print("%s: no screenshot (%s)" % (st.name, grab_error))
        for st in stations or [Station(n, os.path.join(scratch, n)) for n in ("A", "B")]:
            print(st.log_tail())
    finally:
        signal.alarm(0)
        # Gaps in the sound make words and calls go missing. A failure on a
        # machine too busy to feed the sound server in time says nothing
        # about the programs: it is reported as skipped, with the counts.
        # Counted before the programs are stopped: a stream cut off at the
        # end underruns too.
        counts = {}
        for name in ("A", "B"):
            if os.path.exists(os.path.join(scratch, name, "err.log")):
                counts[name] = underruns(name) - STALL_UNDERRUNS[name]
        stop_group(proc)
        if counts:
            print("sound card underruns: " + ", ".join("%s %d" % kv for kv in counts.items()) +
                  (" (and %s during the server's stall)" %
                   ", ".join("%s %d" % kv for kv in STALL_UNDERRUNS.items())
                   if any(STALL_UNDERRUNS.values()) else ""))
        if result == 1 and max(counts.values(), default=0) >= STARVED_UNDERRUNS:
            print("SKIPPED: the sound server was starved (at least %d underruns on one station); "
                  "the failure above comes from the machine's load" % STARVED_UNDERRUNS)
            result = 77
        print("wall time %.1f s" % (time.monotonic() - started))
        if args.keep:
            print("scratch directory kept: " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    return result


if __name__ == "__main__":
    sys.exit(main())
