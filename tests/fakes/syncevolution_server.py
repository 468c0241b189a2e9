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
                                     crash would); answers "ok"
  start                              starts it again; answers "port N"

When its standard input closes (the test has gone, however it ended) or it
is told to stop, it kills the server's process group and exits.
"""

import os
import signal
import subprocess
import sys
import threading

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
        return port

    def drain(self, process):
        with open(os.path.join(self.home, "server.log"), "a") as log:
            for line in process.stderr:
                log.write(line)
                log.flush()

    def kill(self):
        if self.process is None:
            return
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.process = None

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
        server.kill()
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
