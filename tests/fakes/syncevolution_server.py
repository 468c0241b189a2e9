#!/usr/bin/python3
"""Runs the packaged SyncEvolution SyncML server for the interoperability
tests, on 127.0.0.1 at an ephemeral port, with every file under one
temporary home.

Usage: syncevolution_server.py HOME

The server (syncevo-http-server over syncevo-dbus-server) runs in a D-Bus
session of its own (dbus-run-session) in a process group of its own. The
launcher prints "port N" once it listens, then takes one command a line on
standard input and answers one line:

  configure PEER DEVICE MAXMSGSIZE [FORMAT [FOLDER]]
                                     a server-side client configuration in a
                                     context of its own, with a file
                                     datastore "memo" for the device, its
                                     items stored in FORMAT (text/plain
                                     unless given; "raw/text/calendar" keeps
                                     each item's bytes as they came and
                                     matches a slow sync's items by their
                                     whole content) in the folder named
                                     FOLDER (PEER unless given; two devices
                                     then share one datastore); answers
                                     "ok FOLDER"
  kill                               kills the whole server at once (as a
                                     crash would), at a moment when it
                                     writes no item; answers "ok"
  start                              starts it again; answers "port N"
  end-sessions                       ends every session the server holds
                                     (one a killed client left open), as its
                                     own time-out would, and checks that it
                                     still answers; answers "ok N" with the
                                     number of sessions it ended

When its standard input closes (the test has gone, however it ended) or it
is told to stop, it kills the server's process group and exits.
"""

import os
import signal
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request

SERVER_SCRIPT = "/usr/bin/syncevo-http-server"
USER = "alice"
PASSWORD = "secret"

# The packaged script listens on every interface; the tests talk on the
# loopback interface only, so its listening call is bound to 127.0.0.1
# before the script runs. Its first line names no interpreter, so it is run
# from here rather than executed.
RUNNER = r"""
import runpy, sys
from twisted.internet import posixbase
_listen = posixbase.PosixReactorBase.listenTCP
def listenTCP(self, port, factory, backlog=50, interface=""):
    return _listen(self, port, factory, backlog, "127.0.0.1")
posixbase.PosixReactorBase.listenTCP = listenTCP
sys.argv = [%r, "http://127.0.0.1:0/syncevolution"]
runpy.run_path(%r, run_name="__main__")
""" % (SERVER_SCRIPT, SERVER_SCRIPT)


class Server:
    def __init__(self, home):
        self.home = home
        self.env = dict(os.environ)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
        })
        self.env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.pop("DISPLAY", None)
        self.process = None
        self.port = None

    def start(self):
        self.process = subprocess.Popen(
            ["dbus-run-session", "--", "/usr/bin/python3", "-c", RUNNER],
            env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, text=True, start_new_session=True)
        with open(os.path.join(self.home, "server.log"), "a") as log:
            for line in self.process.stderr:
                log.write(line)
                if "listening on port" in line:
                    port = int(line.rsplit(" ", 1)[1])
                    break
            else:
                raise RuntimeError("the SyncEvolution server did not start")
        # Keep reading its log so that it never blocks on a full pipe.
        threading.Thread(target=self.drain, args=(self.process,), daemon=True).start()
        self.port = port
        return port

    def drain(self, process):
        with open(os.path.join(self.home, "server.log"), "a") as log:
            for line in process.stderr:
                log.write(line)
                log.flush()

    def members(self):
        """The processes of the server's group, each with its state letter.
        The D-Bus daemon starts the server's processes in the group, so
        that they are there even when the daemon has let them go."""
        found = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    text = stat.read()
            except OSError:
                continue
            # After the name in brackets: state, parent, group.
            fields = text[text.rindex(")") + 2:].split()
            if int(fields[2]) == self.process.pid:
                found.append((int(entry), fields[0]))
        return found

    @staticmethod
    def wait_until(condition, deadline):
        """Waits until `condition()` holds; False when the deadline passed
        first. Nothing tells of another process's state or open files but
        /proc, so it is read again until it says so."""
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.001)
        return True

    def wait_for_members(self, states, deadline):
        """Waits until every process of the group is in one of `states`
        (or gone); False when the deadline passed first."""
        return self.wait_until(lambda: all(state in states for _, state in self.members()), deadline)

    def writing_an_item(self):
        """Whether a process of the group holds an item file open for
        writing. The file datastore creates an item's file empty and then
        writes it: killed in between, it would leave an empty item behind,
        which every client would take for one the user made."""
        items = os.path.join(self.home, "data") + os.sep
        for pid, _ in self.members():
            try:
                descriptors = os.listdir("/proc/%d/fd" % pid)
            except OSError:
                continue
            for fd in descriptors:
                try:
                    target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
                    with open("/proc/%d/fdinfo/%s" % (pid, fd)) as info:
                        flags = next(int(line.split()[1], 8) for line in info if line.startswith("flags:"))
                except (OSError, StopIteration):
                    continue
                if target.startswith(items) and flags & os.O_ACCMODE != os.O_RDONLY:
                    return True
        return False

    def kill(self):
        """Kills the whole server at once, between two items: the group is
        stopped, let run on while it writes an item, and killed once it is
        stopped with no item half written."""
        if self.process is None:
            return
        group = self.process.pid
        deadline = time.monotonic() + 30
        torn = False
        try:
            while True:
                os.killpg(group, signal.SIGSTOP)
                # A process in a system call stops when the call returns.
                stopped = self.wait_for_members("TtZX", deadline)
                if stopped and not self.writing_an_item():
                    break
                if time.monotonic() > deadline:
                    torn = True
                    break
                # Let run on until the item being written is closed.
                os.killpg(group, signal.SIGCONT)
                self.wait_until(lambda: not self.writing_an_item(), deadline)
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        # Its processes are gone (or dead and not yet reaped) before the
        # test looks at what the server stored.
        self.wait_for_members("ZX", time.monotonic() + 30)
        self.process = None
        if torn:
            raise RuntimeError("the server was writing an item for 30 s; it was killed in the middle of it")

    def bus_address(self):
        """The address of the server's D-Bus session, from the environment
        of a process dbus-run-session started in it."""
        for pid, _ in self.members():
            try:
                with open("/proc/%d/environ" % pid, "rb") as environ:
                    entries = environ.read().split(b"\0")
            except OSError:
                continue
            for entry in entries:
                if entry.startswith(b"DBUS_SESSION_BUS_ADDRESS="):
                    return entry.split(b"=", 1)[1].decode()
        raise RuntimeError("the server's D-Bus session was not found")

    def end_sessions(self):
        """Ends every session the server holds. A client killed in the
        middle of a session leaves it open on the server, which waits for
        the client's next message until its own time-out and runs no other
        session meanwhile: the session is aborted through the server's own
        D-Bus interface, as that time-out would abort it. The server itself
        runs on; it must still answer."""
        import dbus
        import dbus.mainloop.glib
        from gi.repository import GLib
        if self.process is None or self.process.poll() is not None:
            raise RuntimeError("the server is not running")
        bus = dbus.bus.BusConnection(self.bus_address(), mainloop=dbus.mainloop.glib.DBusGMainLoop())
        try:
            server = dbus.Interface(bus.get_object("org.syncevolution", "/org/syncevolution/Server"),
                                    "org.syncevolution.Server")
            paths = list(server.GetSessions())
            for path in paths:
                session = dbus.Interface(bus.get_object("org.syncevolution", path), "org.syncevolution.Session")
                try:
                    session.Abort()
                except dbus.exceptions.DBusException:
                    # It ended meanwhile, or never ran.
                    pass
            # The server says each session's end (SessionChanged, started
            # false); the wait is on those, with a bound that only ends a
            # hang.
            loop = GLib.MainLoop()
            hung = []

            def ended(*_):
                if not server.GetSessions():
                    loop.quit()
                return False

            def hang():
                hung.append(True)
                loop.quit()
                return False

            receiver = bus.add_signal_receiver(ended, signal_name="SessionChanged",
                                               dbus_interface="org.syncevolution.Server")
            if server.GetSessions():
                guard = GLib.timeout_add_seconds(120, hang)
                loop.run()
                if not hung:
                    GLib.source_remove(guard)
            receiver.remove()
            if hung:
                raise RuntimeError("the server still holds sessions 120 s after they were aborted")
        finally:
            bus.close()
        # Its D-Bus server answered the last call; its HTTP server answers
        # too. (The packaged script's page for a GET fails on the Python
        # it runs on, with a 500: an answer all the same.)
        if self.process.poll() is not None:
            raise RuntimeError("the server ended while its sessions were ended")
        try:
            urllib.request.urlopen("http://127.0.0.1:%d/syncevolution" % self.port, timeout=120).close()
        except urllib.error.HTTPError:
            pass
        return len(paths)

    def configure(self, peer, device, max_msg_size, database_format="text/plain", folder_name=None):
        folder = os.path.join(self.home, "data", folder_name or peer)
        os.makedirs(folder, exist_ok=True)
        command = [
            "syncevolution", "--daemon=no", "--configure", "--keyring=no",
            "--template", "SyncEvolution_Client",
            "--sync-property", "username=" + USER,
            "--sync-property", "password=" + PASSWORD,
            "--sync-property", "remoteDeviceId=" + device,
            "--sync-property", "maxMsgSize=" + max_msg_size,
            "--sync-property", "preventSlowSync=0",
            "--datastore-property", "backend=file",
            "--datastore-property", "databaseFormat=" + database_format,
            "--datastore-property", "database=file://" + folder,
            "%s@%s" % (peer, peer), "memo",
        ]
        result = subprocess.run(command, env=self.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            raise RuntimeError("configure failed: " + result.stdout.replace("\n", " | "))
        return folder


def main():
    home = sys.argv[1]
    server = Server(home)

    def stop(*_):
        try:
            server.kill()
        finally:
            os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    try:
        print("port %d" % server.start(), flush=True)
        for line in sys.stdin:
            words = line.split()
            try:
                if words[:1] == ["configure"] and len(words) in (4, 5, 6):
                    print("ok " + server.configure(*words[1:]), flush=True)
                elif words == ["kill"]:
                    server.kill()
                    print("ok", flush=True)
                elif words == ["end-sessions"]:
                    print("ok %d" % server.end_sessions(), flush=True)
                elif words == ["start"]:
                    print("port %d" % server.start(), flush=True)
                else:
                    print("error unknown command", flush=True)
            except Exception as error:  # reported to the test, which fails on it
                print("error %s" % str(error).replace("\n", " "), flush=True)
    except Exception as error:
        print("error %s" % str(error).replace("\n", " "), flush=True)
    stop()


if __name__ == "__main__":
    main()
