#!/usr/bin/env python3
"""A fake SyncML DS 1.2 server for the tests, on 127.0.0.1 at an ephemeral port.

Written from the protocol alone and sharing nothing with the client, so a
codec mistake on one side is not repeated on the other. It keeps, per
account and source, a store of items (server id -> data and client key) and
the last anchor, and answers POSTs to "/ds". Tests steer it through
"/control" (JSON) and read what it received from "/control/state".

It prints its port on the first line of standard output and exits when its
standard input closes (the test that started it has gone).
"""

import base64
import gzip
import json
import os
import sys
import threading
import time
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, HTTPServer

NS_METINF = "syncml:metinf"
SYNCML_TYPE = "application/vnd.syncml+xml"

state_lock = threading.Lock()


class Store:
    def __init__(self):
        self.accounts = {}          # user -> password
        self.sources = {}           # (user, uri) -> SourceStore
        self.sessions = {}          # (device, session id) -> Session
        self.received = []          # client items as received
        self.client_statuses = []   # the client's statuses for server commands
        self.maps = []              # map items received
        self.alerts = []            # the client's sync alerts: source uri and mode code
        self.messages = []          # one entry per POST to /ds
        self.item_statuses = {}     # (uri, key) -> status, used once
        self.binary_sources = set() # uris whose items are kept and given as their Base64 text
        self.alert_statuses = {}    # uri -> status, used once
        self.sync_statuses = {}     # uri -> status of the client's next Sync (its items still apply), used once
        self.hdr_status = None      # a status for the next header, used once
        self.resp_uri = None        # the RespURI every reply's header names
        self.http_errors = []       # [skip, status]: skip that many POSTs, then answer status
        self.drops = []             # [skip]: skip that many POSTs, then close without a reply
        self.delays = []            # [skip, seconds]: then wait that long and close without a reply
        self.devinf = None          # the device information the client last put
        self.get_devinf_after = None  # ask for the device information in the reply to the client's n-th
                                      # message of changes, once
        self.devinf_results = 0     # the client's Results answering such a Get
        self.gzip_replies = True
        self.next_guid = 1
        # Behaviours of other servers, each off until a test turns it on:
        self.close_after_statuses = False  # end one-way-from-client and refresh-from-client with a package of
                                           # statuses only, and answer any later message of it with HTTP 500
        self.refuse_gzip = False           # answer a compressed body with HTTP 500
        self.forget_broken_sessions = False  # a session that never completed loses its mappings
        self.server_wins_conflicts = False  # a client change of an item changed here since the client last
                                            # confirmed it is refused (419) and this side's version goes back
        self.keep_both_conflicts = False    # such a change is stored as a new item under the client's key, and
                                            # this side's version goes to the client as an Add
        self.announce_max_msg_size = None  # MaxMsgSize in the reply headers (and the limit of the replies)
        self.announce_max_obj_size = None
        self.ended_sessions = set()        # (device, session id) closed by the server

    def source(self, user, uri):
        key = (user, uri)
        if key not in self.sources:
            self.sources[key] = SourceStore()
        return self.sources[key]

    def new_guid(self):
        guid = "g%d" % self.next_guid
        self.next_guid += 1
        return guid


class DeviceView:
    """What the server knows of one device of a source: the device's key of
    each item, the changes and deletions the device has not confirmed, and
    the device's last anchor."""

    def __init__(self):
        self.luids = {}          # guid -> the device's key
        self.last = None         # the device's Next anchor of its last finished session
        self.changed = {}        # guids changed since the device last confirmed them (ordered set)
        self.deleted = {}        # guid -> luid, deletions the device has not confirmed
        self._by_luid = None     # luid -> first guid carrying it; None when it must be rebuilt

    def guid_of(self, luid):
        if self._by_luid is None:
            self._by_luid = {}
            for guid, key in self.luids.items():
                self._by_luid.setdefault(key, guid)
        return self._by_luid.get(luid)

    def forget_keys(self):
        self.luids.clear()
        self._by_luid = None

    def set_luid(self, guid, luid):
        if luid is None:
            self.luids.pop(guid, None)
        else:
            self.luids[guid] = luid
        self._by_luid = None


class SourceStore:
    """The items of an account's source, shared by its devices, each of which
    has a view of its own."""

    def __init__(self):
        self.items = {}          # guid -> data
        self.views = {}          # device -> DeviceView, in the order the devices came

    def view(self, device):
        if device not in self.views:
            self.views[device] = DeviceView()
        return self.views[device]

    def add_item(self, guid, data, device=None, luid=None):
        """A new item; every other device is to get it."""
        self.items[guid] = data
        for d, v in self.views.items():
            if d == device:
                v.set_luid(guid, luid)
            else:
                v.changed[guid] = None

    def replace_item(self, guid, data, device=None):
        self.items[guid] = data
        for d, v in self.views.items():
            if d != device:
                v.changed[guid] = None

    def delete_item(self, guid, device=None):
        """Removes the item; every other device that has it is to delete it."""
        self.items.pop(guid, None)
        for d, v in self.views.items():
            luid = v.luids.get(guid)
            v.set_luid(guid, None)
            v.changed.pop(guid, None)
            if d != device and luid is not None:
                v.deleted[guid] = luid

    def primary(self):
        """The first device's view: what the tests of one device read."""
        return next(iter(self.views.values()), None)


class SessionSource:
    def __init__(self, uri, client_name, mode, next_anchor):
        self.uri = uri
        self.client_name = client_name
        self.mode = mode
        self.next_anchor = next_anchor
        self.touched = set()     # guids the client sent in this session
        self.refused = set()     # guids whose client change the server refused (it keeps its own)
        self.outgoing = None     # server commands still to send
        self.sent = {}           # cmd id -> (command, guid, luid)


class Session:
    def __init__(self):
        self.user = None
        self.device = None
        self.msg_id = 0
        self.sources = {}        # uri -> SessionSource
        self.client_final_mods = False
        self.server_done = False
        self.max_msg_size = 262144


STORE = Store()


def text(element, path, default=""):
    found = element.find(path)
    return found.text.strip() if found is not None and found.text else default


def sub(parent, tag, value=None, **attrs):
    element = ET.SubElement(parent, tag, attrs)
    if value is not None:
        element.text = str(value)
    return element


def add_status(body, cmd_id, msg_ref, cmd_ref, cmd, code, target_ref=None, source_ref=None):
    status = sub(body, "Status")
    sub(status, "CmdID", cmd_id)
    sub(status, "MsgRef", msg_ref)
    sub(status, "CmdRef", cmd_ref)
    sub(status, "Cmd", cmd)
    if target_ref is not None:
        sub(status, "TargetRef", target_ref)
    if source_ref is not None:
        sub(status, "SourceRef", source_ref)
    sub(status, "Data", code)
    return status


class Reply:
    def __init__(self, session_id, msg_id, target, source):
        self.root = ET.Element("SyncML", {"xmlns": "SYNCML:SYNCML1.2"})
        header = sub(self.root, "SyncHdr")
        sub(header, "VerDTD", "1.2")
        sub(header, "VerProto", "SyncML/1.2")
        sub(header, "SessionID", session_id)
        sub(header, "MsgID", msg_id)
        sub(sub(header, "Target"), "LocURI", target)
        sub(sub(header, "Source"), "LocURI", source)
        if STORE.resp_uri:
            sub(header, "RespURI", STORE.resp_uri)
        if STORE.announce_max_msg_size or STORE.announce_max_obj_size:
            meta = sub(header, "Meta")
            if STORE.announce_max_msg_size:
                sub(meta, "MaxMsgSize", STORE.announce_max_msg_size, xmlns=NS_METINF)
            if STORE.announce_max_obj_size:
                sub(meta, "MaxObjSize", STORE.announce_max_obj_size, xmlns=NS_METINF)
        self.body = sub(self.root, "SyncBody")
        self.cmd_id = 0

    def next_id(self):
        self.cmd_id += 1
        return self.cmd_id

    def size(self):
        return len(ET.tostring(self.root, encoding="utf-8"))

    def bytes(self):
        return b'<?xml version="1.0" encoding="UTF-8"?>' + ET.tostring(self.root, encoding="utf-8")


def check_credentials(header):
    cred = header.find("Cred")
    if cred is None:
        return None, 407
    kind = text(cred, "Meta/{%s}Type" % NS_METINF) or text(cred, "Meta/Type")
    if kind != "syncml:auth-basic":
        return None, 401
    try:
        user, password = base64.b64decode(text(cred, "Data")).decode("utf-8").split(":", 1)
    except Exception:
        return None, 401
    if STORE.accounts.get(user) != password:
        return None, 401
    return user, 212


def decode(raw, fmt):
    if fmt == "b64":
        return base64.b64decode(raw).decode("utf-8", "replace")
    return raw


def command_format(command):
    return text(command, "Meta/{%s}Format" % NS_METINF)


def apply_client_command(session, reply, msg_ref, sync_source, command, name):
    store = STORE.source(session.user, sync_source.uri)
    view = store.view(session.device)
    cmd_ref = text(command, "CmdID")
    fmt = command_format(command)
    for item in command.findall("Item"):
        key = text(item, "Source/LocURI")
        raw = item.find("Data")
        raw = raw.text if raw is not None and raw.text else ""
        item_fmt = text(item, "Meta/{%s}Format" % NS_METINF) or fmt
        if name == "Delete":
            data = ""
        elif sync_source.uri in STORE.binary_sources and item_fmt == "b64":
            data = raw.strip()
        else:
            data = decode(raw, item_fmt)
        STORE.received.append({"source": sync_source.uri, "cmd": name, "key": key, "data": data,
                               "msg": len(STORE.messages), "device": session.device})
        scripted = STORE.item_statuses.pop((sync_source.uri, key), None)
        if scripted is not None:
            add_status(reply.body, reply.next_id(), msg_ref, cmd_ref, name, scripted, source_ref=key)
            continue
        if name == "Add" or name == "Replace":
            guid = view.guid_of(key)
            if guid is None and sync_source.mode == 201:
                guid = unmapped_twin(store, view, sync_source, data)
                if guid is not None:
                    view.set_luid(guid, key)
            if guid is None:
                guid = STORE.new_guid()
                store.add_item(guid, data, session.device, key)
                code = 201
            elif STORE.server_wins_conflicts and guid in view.changed:
                # Both sides changed the item: the server keeps its version,
                # which goes to the client in this session, as a change of
                # the client's item.
                sync_source.touched.add(guid)
                sync_source.refused.add(guid)
                add_status(reply.body, reply.next_id(), msg_ref, cmd_ref, name, 419, source_ref=key)
                continue
            elif STORE.keep_both_conflicts and guid in view.changed:
                # Both sides changed the item: the server keeps both. The
                # client's version is a new item under its key; this side's
                # loses the key and goes to the client as a new item.
                view.set_luid(guid, None)
                guid = STORE.new_guid()
                store.add_item(guid, data, session.device, key)
                sync_source.touched.add(guid)
                add_status(reply.body, reply.next_id(), msg_ref, cmd_ref, name, 201, source_ref=key)
                continue
            else:
                store.replace_item(guid, data, session.device)
                code = 200
            sync_source.touched.add(guid)
            view.changed.pop(guid, None)
        else:
            guid = view.guid_of(key)
            if guid is None:
                code = 211
            elif STORE.server_wins_conflicts and guid in view.changed:
                # Deleted there, changed here: the server keeps its version.
                sync_source.refused.add(guid)
                add_status(reply.body, reply.next_id(), msg_ref, cmd_ref, name, 419, source_ref=key)
                continue
            else:
                store.delete_item(guid, session.device)
                code = 200
        add_status(reply.body, reply.next_id(), msg_ref, cmd_ref, name, code, source_ref=key)


def unmapped_twin(store, view, sync_source, data):
    """In a slow sync, a server item that no key of the client names and that
    holds the same data is taken for the client's item, as servers match
    items when they compare both sides afresh."""
    for guid, item_data in store.items.items():
        if guid not in view.luids and item_data == data and guid not in sync_source.touched:
            return guid
    return None


def forget_broken_sessions(device, current_key):
    """Drops what earlier, unfinished sessions of the device taught the
    server: their items lose the device's keys and count as changed."""
    for key in [k for k in STORE.sessions if k[0] == device and k != current_key]:
        stale = STORE.sessions.pop(key)
        for sync_source in stale.sources.values():
            store = STORE.source(stale.user, sync_source.uri)
            view = store.view(device)
            for guid in sync_source.touched:
                if guid in store.items:
                    view.set_luid(guid, None)
                    view.changed[guid] = None


def outgoing_commands(session, sync_source):
    store = STORE.source(session.user, sync_source.uri)
    view = store.view(session.device)
    commands = []
    if sync_source.mode in (202, 203):
        return commands
    if sync_source.mode in (201, 205):
        for guid, data in store.items.items():
            if guid in sync_source.refused and view.luids.get(guid) is not None:
                commands.append(("Replace", guid, view.luids[guid], data))
            elif guid not in sync_source.touched:
                commands.append(("Add", guid, None, data))
        return commands
    for guid in list(view.changed):
        data = store.items.get(guid)
        if data is None:
            continue
        luid = view.luids.get(guid)
        if luid is None:
            commands.append(("Add", guid, None, data))
        else:
            commands.append(("Replace", guid, luid, data))
    for guid, luid in view.deleted.items():
        commands.append(("Delete", guid, luid, None))
    return commands


def add_server_syncs(session, reply):
    """Adds as many server commands as fit; True when all have been sent."""
    limit = session.max_msg_size - 200
    done = True
    for sync_source in session.sources.values():
        if sync_source.outgoing is None:
            sync_source.outgoing = outgoing_commands(session, sync_source)
            first = True
        else:
            first = False
        if not sync_source.outgoing and not first:
            continue
        sync = sub(reply.body, "Sync")
        sub(sync, "CmdID", reply.next_id())
        sub(sub(sync, "Target"), "LocURI", sync_source.client_name)
        sub(sub(sync, "Source"), "LocURI", sync_source.uri)
        if first:
            sub(sync, "NumberOfChanges", len(sync_source.outgoing))
        current = reply.size()
        while sync_source.outgoing:
            name, guid, luid, data = sync_source.outgoing[0]
            command = sub(sync, name)
            cmd_id = reply.next_id()
            sub(command, "CmdID", cmd_id)
            meta = sub(command, "Meta")
            sub(meta, "Type", "text/protobuf", xmlns=NS_METINF)
            item = sub(command, "Item")
            if luid is not None:
                sub(sub(item, "Target"), "LocURI", luid)
            sub(sub(item, "Source"), "LocURI", guid)
            if data is not None:
                sub(sub(item, "Meta"), "Format", "b64", xmlns=NS_METINF)
                if sync_source.uri in STORE.binary_sources:
                    sub(item, "Data", data)
                else:
                    sub(item, "Data", base64.b64encode(data.encode("utf-8")).decode("ascii"))
            current += len(ET.tostring(command, encoding="utf-8"))
            if current > limit and len(sync) > (5 if first else 4):
                sync.remove(command)
                done = False
                break
            sync_source.sent[(str(session.msg_id), str(cmd_id))] = (name, guid, luid)
            sync_source.outgoing.pop(0)
        if sync_source.outgoing:
            done = False
            break
    return done


def handle_client_status(session, status):
    cmd = text(status, "Cmd")
    code = int(text(status, "Data", "0") or 0)
    if cmd not in ("Add", "Replace", "Delete"):
        return
    ref = (text(status, "MsgRef"), text(status, "CmdRef"))
    for sync_source in session.sources.values():
        sent = sync_source.sent.pop(ref, None)
        if sent is None:
            continue
        name, guid, luid = sent
        view = STORE.source(session.user, sync_source.uri).view(session.device)
        STORE.client_statuses.append({"source": sync_source.uri, "cmd": name, "guid": guid, "status": code})
        if 200 <= code < 300:
            if name == "Delete":
                view.deleted.pop(guid, None)
            else:
                view.changed.pop(guid, None)
        return


def handle_map(session, reply, msg_ref, command):
    uri = text(command, "Target/LocURI")
    store = STORE.source(session.user, uri)
    view = store.view(session.device)
    for item in command.findall("MapItem"):
        guid = text(item, "Target/LocURI")
        luid = text(item, "Source/LocURI")
        STORE.maps.append({"source": uri, "guid": guid, "luid": luid})
        if guid in store.items:
            view.set_luid(guid, luid)
    add_status(reply.body, reply.next_id(), msg_ref, text(command, "CmdID"), "Map", 200,
               target_ref=uri, source_ref=text(command, "Source/LocURI"))


def handle_message(document):
    header = document.find("SyncHdr")
    body = document.find("SyncBody")
    session_id = text(header, "SessionID")
    device = text(header, "Source/LocURI")
    msg_ref = text(header, "MsgID")
    key = (device, session_id)
    session = STORE.sessions.get(key)
    if session is None:
        session = Session()
        session.device = device
        STORE.sessions[key] = session
        if STORE.forget_broken_sessions:
            forget_broken_sessions(device, key)
    session.msg_id += 1
    max_size = text(header, "Meta/{%s}MaxMsgSize" % NS_METINF)
    if max_size:
        session.max_msg_size = int(max_size)
    reply = Reply(session_id, session.msg_id, device, text(header, "Target/LocURI"))

    if STORE.announce_max_msg_size:
        session.max_msg_size = min(session.max_msg_size, STORE.announce_max_msg_size)
    if session.user is None:
        user, code = check_credentials(header)
        if STORE.hdr_status is not None:
            user, code = None, STORE.hdr_status
            STORE.hdr_status = None
        add_status(reply.body, reply.next_id(), msg_ref, "0", "SyncHdr", code,
                   target_ref=text(header, "Target/LocURI"), source_ref=device)
        if user is None:
            del STORE.sessions[key]
            sub(reply.body, "Final")
            return reply
        session.user = user
    else:
        add_status(reply.body, reply.next_id(), msg_ref, "0", "SyncHdr", 200,
                   target_ref=text(header, "Target/LocURI"), source_ref=device)

    client_final = body.find("Final") is not None
    server_alerts = []
    for command in body:
        name = command.tag
        if name == "Status":
            handle_client_status(session, command)
        elif name == "Alert":
            code = int(text(command, "Data", "0"))
            if code == 222:
                add_status(reply.body, reply.next_id(), msg_ref, text(command, "CmdID"), "Alert", 200)
                continue
            uri = text(command, "Item/Target/LocURI")
            client_name = text(command, "Item/Source/LocURI")
            last = text(command, "Item/Meta/{%s}Anchor/{%s}Last" % (NS_METINF, NS_METINF))
            next_anchor = text(command, "Item/Meta/{%s}Anchor/{%s}Next" % (NS_METINF, NS_METINF))
            STORE.alerts.append({"source": uri, "code": code})
            store = STORE.source(session.user, uri)
            view = store.view(device)
            status = 200
            mode = code
            if code == 200 and (view.last is None or view.last != last):
                status, mode = 508, 201
            forced = STORE.alert_statuses.pop(uri, None)
            if forced is not None:
                status = forced
                if forced == 508:
                    mode = 201
            add_status(reply.body, reply.next_id(), msg_ref, text(command, "CmdID"), "Alert",
                       status, target_ref=uri, source_ref=client_name)
            if status not in (200, 508):
                continue
            if mode == 203:
                for guid in list(store.items):
                    store.delete_item(guid, device)
                view.changed.clear()
                view.deleted.clear()
            elif mode in (201, 205):
                # Both sides are compared afresh: what the device had not
                # confirmed before is settled by this session's items. A
                # server that settles conflicts its own way still knows
                # which items changed since the device last had them, and
                # settles a slow sync's differing item as a conflict.
                if not (mode == 201 and (STORE.server_wins_conflicts or STORE.keep_both_conflicts)):
                    view.changed.clear()
                view.deleted.clear()
            session.sources[uri] = SessionSource(uri, client_name, mode, next_anchor)
            server_alerts.append((uri, client_name, mode, view.last or "0", next_anchor))
        elif name == "Put":
            devinf = command.find("Item/Data/{syncml:devinf}DevInf")
            if devinf is not None:
                STORE.devinf = {
                    "DevID": text(devinf, "{syncml:devinf}DevID"),
                    "Man": text(devinf, "{syncml:devinf}Man"),
                    "DataStores": [text(store, "{syncml:devinf}SourceRef")
                                   for store in devinf.findall("{syncml:devinf}DataStore")],
                }
            add_status(reply.body, reply.next_id(), msg_ref, text(command, "CmdID"), "Put", 200,
                       source_ref="./devinf12")
        elif name == "Sync":
            uri = text(command, "Target/LocURI")
            sync_source = session.sources.get(uri)
            if sync_source is None:
                add_status(reply.body, reply.next_id(), msg_ref, text(command, "CmdID"), "Sync", 404)
                continue
            add_status(reply.body, reply.next_id(), msg_ref, text(command, "CmdID"), "Sync",
                       STORE.sync_statuses.pop(uri, 200), target_ref=uri, source_ref=sync_source.client_name)
            for inner in command:
                if inner.tag in ("Add", "Replace", "Delete"):
                    apply_client_command(session, reply, msg_ref, sync_source, inner, inner.tag)
        elif name == "Map":
            handle_map(session, reply, msg_ref, command)
        elif name == "Results":
            STORE.devinf_results += 1
        elif name == "Final":
            pass

    if STORE.get_devinf_after is not None and body.find("Sync") is not None:
        STORE.get_devinf_after -= 1
        if STORE.get_devinf_after == 0:
            STORE.get_devinf_after = None
            get = sub(reply.body, "Get")
            sub(get, "CmdID", reply.next_id())
            sub(sub(sub(get, "Item"), "Target"), "LocURI", "./devinf12")

    for uri, client_name, mode, last, next_anchor in server_alerts:
        alert = sub(reply.body, "Alert")
        sub(alert, "CmdID", reply.next_id())
        sub(alert, "Data", mode)
        item = sub(alert, "Item")
        sub(sub(item, "Target"), "LocURI", client_name)
        sub(sub(item, "Source"), "LocURI", uri)
        anchor = sub(sub(item, "Meta"), "Anchor", xmlns=NS_METINF)
        sub(anchor, "Last", last)
        sub(anchor, "Next", next_anchor)

    initialising = bool(server_alerts)
    if initialising:
        sub(reply.body, "Final")
        return reply
    if not client_final:
        if not session.client_final_mods or session.server_done:
            alert = sub(reply.body, "Alert")
            sub(alert, "CmdID", reply.next_id())
            sub(alert, "Data", 222)
        elif not session.server_done:
            if add_server_syncs(session, reply):
                session.server_done = True
                sub(reply.body, "Final")
        return reply
    if not session.client_final_mods:
        session.client_final_mods = True
        if STORE.close_after_statuses and all(s.mode in (202, 203) for s in session.sources.values()):
            # Nothing to send back: the package of statuses ends the session.
            for sync_source in session.sources.values():
                STORE.source(session.user, sync_source.uri).view(device).last = sync_source.next_anchor
            del STORE.sessions[key]
            STORE.ended_sessions.add(key)
            sub(reply.body, "Final")
            return reply
        if add_server_syncs(session, reply):
            session.server_done = True
            sub(reply.body, "Final")
        return reply
    # The client's last package is complete: the session is over.
    for sync_source in session.sources.values():
        STORE.source(session.user, sync_source.uri).view(device).last = sync_source.next_anchor
    del STORE.sessions[key]
    sub(reply.body, "Final")
    return reply


def source_state():
    """Per account and source: the items with the first device's keys (what
    a test of one device reads), that device's anchor, changes and
    deletions, and every device's view under "devices"."""
    result = {}
    for (user, uri), store in STORE.sources.items():
        primary = store.primary() or DeviceView()
        result.setdefault(user, {})[uri] = {
            "items": {guid: {"data": data, "luid": primary.luids.get(guid)} for guid, data in store.items.items()},
            "last": primary.last,
            "changed": list(primary.changed),
            "deleted": primary.deleted,
            "devices": {device: {"luids": view.luids, "last": view.last, "changed": list(view.changed),
                                 "deleted": view.deleted}
                        for device, view in store.views.items()},
        }
    return result


def control(command):
    global STORE
    op = command.get("op")
    if op == "reset":
        # A test process starts the server once; each case begins afresh.
        STORE = Store()
    elif op == "account":
        STORE.accounts[command["user"]] = command["password"]
    elif op == "server_change":
        store = STORE.source(command["user"], command["source"])
        cmd = command["cmd"]
        guid = command.get("guid") or STORE.new_guid()
        if cmd == "Add":
            store.add_item(guid, command.get("data", ""))
        elif cmd == "Replace":
            store.replace_item(guid, command.get("data", ""))
        elif cmd == "Delete":
            store.delete_item(guid)
        return {"guid": guid}
    elif op == "forget_mappings":
        # What a server that matches a slow sync by content alone knows of
        # the client's keys.
        store = STORE.source(command["user"], command["source"])
        for view in store.views.values():
            view.forget_keys()
    elif op == "server_bulk_add":
        store = STORE.source(command["user"], command["source"])
        for i in range(command["count"]):
            guid = STORE.new_guid()
            data = ("%s-%d-" % (guid, i)).ljust(command.get("size", 0), "x")
            store.add_item(guid, data)
    elif op == "binary_source":
        STORE.binary_sources.add(command["source"])
    elif op == "item_status":
        STORE.item_statuses[(command["source"], command["key"])] = command["status"]
    elif op == "alert_status":
        STORE.alert_statuses[command["source"]] = command["status"]
    elif op == "sync_status":
        STORE.sync_statuses[command["source"]] = command["status"]
    elif op == "hdr_status":
        STORE.hdr_status = command["status"]
    elif op == "resp_uri":
        STORE.resp_uri = command.get("uri") or None
    elif op == "http_error":
        STORE.http_errors.append([command.get("skip", 0), command["status"]])
    elif op == "drop":
        STORE.drops.append([command.get("skip", 0)])
    elif op == "delay":
        STORE.delays.append([command.get("skip", 0), command["seconds"]])
    elif op == "get_devinf":
        STORE.get_devinf_after = command["after_syncs"]
    elif op == "gzip_replies":
        STORE.gzip_replies = bool(command["on"])
    elif op == "close_after_statuses":
        STORE.close_after_statuses = bool(command["on"])
    elif op == "refuse_gzip":
        STORE.refuse_gzip = bool(command["on"])
    elif op == "server_wins_conflicts":
        STORE.server_wins_conflicts = bool(command["on"])
    elif op == "keep_both_conflicts":
        STORE.keep_both_conflicts = bool(command["on"])
    elif op == "forget_broken_sessions":
        STORE.forget_broken_sessions = bool(command["on"])
    elif op == "announce_limits":
        STORE.announce_max_msg_size = command.get("max_msg_size") or None
        STORE.announce_max_obj_size = command.get("max_obj_size") or None
    elif op == "clear_record":
        STORE.received.clear()
        STORE.client_statuses.clear()
        STORE.maps.clear()
        STORE.alerts.clear()
        STORE.messages.clear()
    else:
        return {"error": "unknown op"}
    return {}


def due(entries):
    """Counts one POST against scripted faults; returns the fault that is due."""
    for entry in entries:
        if entry[0] == 0:
            entries.remove(entry)
            return entry
    for entry in entries:
        entry[0] -= 1
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type, compress=False):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if compress:
            body = gzip.compress(body)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path.startswith("/control/state"):
            with state_lock:
                data = {
                    "received": STORE.received,
                    "client_statuses": STORE.client_statuses,
                    "maps": STORE.maps,
                    "alerts": STORE.alerts,
                    "messages": STORE.messages,
                    "devinf": STORE.devinf,
                    "devinf_results": STORE.devinf_results,
                    "sources": source_state(),
                }
                body = json.dumps(data).encode("utf-8")
            self.send_body(200, body, "application/json")
        else:
            self.send_body(404, b"", "text/plain")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        if self.path == "/control":
            with state_lock:
                body = json.dumps(control(json.loads(raw.decode("utf-8")))).encode("utf-8")
            self.send_body(200, body, "application/json")
            return
        if self.path.split("?")[0] != "/ds":
            self.send_body(404, b"", "text/plain")
            return
        with state_lock:
            compressed = self.headers.get("Content-Encoding", "") == "gzip"
            plain = gzip.decompress(raw) if compressed else raw
            STORE.messages.append({
                "path": self.path,
                "size": len(plain),
                "wire_size": len(raw),
                "gzip": compressed,
                "content_type": self.headers.get("Content-Type", ""),
                "user_agent": self.headers.get("User-Agent", ""),
                "accept_encoding": self.headers.get("Accept-Encoding", ""),
            })
            if due(STORE.drops) is not None:
                self.close_connection = True
                return
            delay = due(STORE.delays)
            if delay is not None:
                time.sleep(delay[1])
                self.close_connection = True
                return
            error = due(STORE.http_errors)
            if error is not None:
                self.send_body(error[1], b"", "text/plain")
                return
            if compressed and STORE.refuse_gzip:
                self.send_body(500, b"", "text/plain")
                return
            if self.headers.get("Content-Type", "") != SYNCML_TYPE:
                self.send_body(415, b"", "text/plain")
                return
            try:
                document = ET.fromstring(plain)
            except ET.ParseError:
                self.send_body(400, b"", "text/plain")
                return
            strip_namespace(document)
            header = document.find("SyncHdr")
            if header is not None and (text(header, "Source/LocURI"), text(header, "SessionID")) in STORE.ended_sessions:
                self.send_body(500, b"", "text/plain")
                return
            reply = handle_message(document)
            body = reply.bytes()
            compress = STORE.gzip_replies and "gzip" in self.headers.get("Accept-Encoding", "")
        self.send_body(200, body, SYNCML_TYPE, compress)


def strip_namespace(element):
    """Drops the SyncML namespace so paths read plainly; metinf stays qualified."""
    for node in element.iter():
        if node.tag.startswith("{SYNCML:SYNCML1.2}"):
            node.tag = node.tag[len("{SYNCML:SYNCML1.2}"):]


def watch_parent():
    sys.stdin.read()
    os._exit(0)


def main():
    server = HTTPServer(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=watch_parent, daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
