#!/usr/bin/python3
"""The real app as a screen reader meets it.

Starts the reference server, signs in and downloads websites with the command line, then the
app itself on an X server of its own with the accessibility bus, and walks the app's tree from
outside through AT-SPI, as Orca does: names and roles, dialogs, the site menu from the
keyboard, the rows' check boxes and the toast's announcement, and the main actions done through
the accessible actions alone.

Run by ctest inside the tests' session (a private session bus with an unlocked keyring).
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request

BUILD = os.environ["VANTLE_BUILD_DIR"]
HOST = os.environ.get("VANTLE_HOST", os.path.join(BUILD, "src/host/Vantle_Zed_Edor"))
SERVER = os.path.join(BUILD, "src/devserver/vantle-devserver")
CLI = os.path.join(BUILD, "src/cli/vantle")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# Roles that stand for nothing a user can use: a control announced with one of these is unnamed
# furniture to a screen reader.
MEANINGLESS_ROLES = {"filler", "panel", "unknown", "redundant object", "invalid"}


class Failures:
    def __init__(self):
        self.passed = 0
        self.failed = []

    def check(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed.append(what)
            print("FAIL: " + what, flush=True)
        return condition


# --- the world around the app ------------------------------------------------------------


class Server:
    def __init__(self, data):
        self.process = subprocess.Popen(
            [SERVER, "--port", "0", "--data", data, "--test-controls"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.base = None
        for line in self.process.stdout:
            match = re.match(r"^listening on (http://\S+)", line)
            if match:
                self.base = match.group(1)
                break
        if not self.base:
            raise RuntimeError("the reference server did not start")
        # Its later lines are read away, so that no pipe fills and stops it.
        threading.Thread(target=lambda: [None for _ in self.process.stdout], daemon=True).start()
        self.data = data

    def control(self, method, path, body=None):
        request = urllib.request.Request(
            self.base + "/_test" + path, method=method,
            data=json.dumps(body or {}).encode() if method != "GET" else None,
            headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as reply:
            return json.loads(reply.read() or b"{}")

    def create_site(self, slug, files):
        import base64
        contents = {path: base64.b64encode(data).decode() for path, data in files.items()}
        return self.control("POST", "/sites", {"slug": slug, "files_base64": contents})["site"]

    def env_text(self):
        client = {}
        with open(os.path.join(self.data, "client.env")) as file:
            for line in file:
                if "=" in line:
                    key, value = line.strip().split("=", 1)
                    client[key] = value
        return "\n".join([
            "MAIN_SITE_DOMAIN=" + self.base,
            "API_BASE_URL=" + self.base + "/v1",
            "OAUTH_AUTHORIZATION_ENDPOINT=" + self.base + "/oauth/authorize",
            "OAUTH_TOKEN_ENDPOINT=" + self.base + "/oauth/token",
            "OAUTH_CLIENT_ID=" + client.get("OAUTH_CLIENT_ID", ""),
            "OAUTH_CLIENT_SECRET=" + client.get("OAUTH_CLIENT_SECRET", ""),
            "SUPPORT_URL=" + self.base + "/help/",
            "VANTLE_WEBSITE_URL=" + self.base + "/sites",
            "POSTHOG_HOST=" + self.base + "/analytics",
        ]) + "\n"

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=20)


def start_x_server():
    read_end, write_end = os.pipe()
    process = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return process, ":" + number.decode().strip()


def run_cli(environment, *arguments, stdin=None):
    result = subprocess.run([CLI, *arguments], env=environment, input=stdin, text=True,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    if result.returncode != 0:
        raise RuntimeError("vantle %s: %s" % (" ".join(arguments), result.stdout))
    return result.stdout


# --- reading the tree --------------------------------------------------------------------


def role_of(node):
    try:
        return node.getRoleName()
    except Exception:
        return "gone"


def name_of(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def states_of(node):
    import pyatspi
    try:
        states = node.getState()
        return {pyatspi.stateToString(s) for s in states.getStates()}
    except Exception:
        return set()


def actions_of(node):
    try:
        action = node.queryAction()
    except Exception:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            return action.doAction(i)
    raise AssertionError("%s %r has no action %s (only %s)" % (role_of(node), name_of(node), name, actions_of(node)))


def children(node):
    try:
        return [node.getChildAtIndex(i) for i in range(node.childCount)]
    except Exception:
        return []


def walk(node, showing_only=True):
    """Every node under node (node included), depth first; hidden subtrees left out."""
    found = []
    stack = [node]
    while stack:
        current = stack.pop()
        if current is None:
            continue
        if showing_only and current is not node and "showing" not in states_of(current):
            continue
        found.append(current)
        stack.extend(reversed(children(current)))
    return found


def describe(node):
    return "%s %r" % (role_of(node), name_of(node))


def dump(node, depth=0, out=None):
    out = out if out is not None else []
    out.append("  " * depth + "%s  states=%s  actions=%s" % (
        describe(node), sorted(states_of(node) & {"focusable", "focused", "checked", "checkable", "modal",
                                                   "has-popup", "showing", "busy"}), actions_of(node)))
    for child in children(node):
        if "showing" in states_of(child):
            dump(child, depth + 1, out)
    return out


# A reader announces these as something to use, whether or not they can be used now.
CONTROL_ROLES = {"push button", "check box", "menu item", "toggle button", "radio button"}


def is_interactive(node):
    return bool(actions_of(node)) or "focusable" in states_of(node) or role_of(node) in CONTROL_ROLES


# --- the test ----------------------------------------------------------------------------


class AppThroughAtSpi:
    def __init__(self, failures):
        self.failures = failures
        self.events = []

    # Spins the accessibility bus's main loop until predicate() holds (its value) or time is up.
    def wait_for(self, predicate, seconds=20):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while True:
            while context.pending():
                context.iteration(False)
            try:
                value = predicate()
            except Exception:
                value = None
            if value or time.monotonic() > deadline:
                return value
            time.sleep(0.05)

    def find(self, root, role=None, name=None, contains=None):
        for node in walk(root):
            if role is not None and role_of(node) not in (role if isinstance(role, (set, tuple)) else {role}):
                continue
            if name is not None and name_of(node) != name:
                continue
            if contains is not None and contains not in name_of(node):
                continue
            return node
        return None

    def wait_find(self, root, seconds=20, **what):
        return self.wait_for(lambda: self.find(root(), **what), seconds)

    def application(self):
        import pyatspi
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == self.app_process.pid:
                    return app
            except Exception:
                continue
        return None

    def window(self):
        app = self.application()
        for child in children(app) if app else []:
            if "showing" in states_of(child) or role_of(child) in ("frame", "window"):
                if self.find_in(child, name="Add"):
                    return child
        return None

    def find_in(self, root, **what):
        return self.find(root, **what)

    def check_names_and_roles(self, root, where):
        for node in walk(root):
            if not is_interactive(node):
                continue
            self.failures.check(name_of(node).strip() != "", "%s: an interactive %s has no name" % (where, describe(node)))
            self.failures.check(role_of(node) not in MEANINGLESS_ROLES,
                                "%s: the interactive %s has no role of a control" % (where, describe(node)))

    def check_dialog(self, name):
        window = self.window()
        dialog = self.wait_for(lambda: self.find(self.window(), role="dialog", name=name))
        if not self.failures.check(dialog is not None, "the dialog %r is a dialog named by its title" % name):
            print("\n".join(dump(window)))
            return None
        self.failures.check("modal" in states_of(dialog), "the dialog %r is modal" % name)
        self.check_names_and_roles(dialog, "dialog %r" % name)
        return dialog

    def close_dialog(self, dialog):
        close = self.find(dialog, role="push button", name="Close") or self.find(dialog, role="push button", name="Cancel")
        if close is not None:
            do_action(close, "Press")
        else:
            import pyatspi
            do_action(dialog, "SetFocus")
            pyatspi.Registry.generateKeyboardEvent(0xff1b, None, pyatspi.KEY_SYM)  # Escape
        self.wait_for(lambda: self.find(self.window(), role="dialog") is None, 10)

    def row_check_boxes(self, list_node):
        return [node for node in children(list_node) if role_of(node) == "check box"]

    def run(self, environment):
        import pyatspi
        f = self.failures

        def heard(event):
            self.events.append((event.type, role_of(event.source), name_of(event.source)))

        pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing", "object:announcement",
                                               "object:state-changed:focused")
        self.app_process = subprocess.Popen([HOST], env=environment, stdout=subprocess.PIPE,
                                            stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=lambda: [sys.stdout.write("app: " + line) for line in self.app_process.stdout],
                         daemon=True).start()

        window = self.wait_for(self.window, 60)
        if not f.check(window is not None, "the app's window is reachable through AT-SPI"):
            app = self.application()
            print("\n".join(dump(app)) if app else "no application with the app's process id")
            return

        # The window: a frame named as the app.
        f.check(role_of(window) in ("frame", "window"), "the main window is a frame (it is a %s)" % role_of(window))
        f.check(name_of(window) == "Vantle Sync", "the main window is named Vantle Sync (it is %r)" % name_of(window))

        # The sites screen: rows read their site and its state.
        changed_row = self.wait_for(lambda: self.find(self.window(), role="list item", contains="alpha"), 60)
        if not f.check(changed_row is not None, "a sites row is a list item that reads its site"):
            print("\n".join(dump(self.window())))
        else:
            self.wait_for(lambda: "1 file was changed" in name_of(
                self.find(self.window(), role="list item", contains="alpha")), 60)
            changed_row = self.find(self.window(), role="list item", contains="alpha")
            f.check("1 file was changed" in name_of(changed_row),
                    "the row reads its state too (it reads %r)" % name_of(changed_row))
        self.check_names_and_roles(self.window(), "the sites screen")

        # The site menu: a button that has a popup, a menu of items, the keyboard inside it.
        menu_button = self.find(self.window(), contains="Actions for alpha")
        if f.check(menu_button is not None, "the row's menu button is exposed"):
            # Qt's bridge carries no has-popup yet; expandable says as much to a reader.
            f.check(states_of(menu_button) & {"has-popup", "expandable"},
                    "the row's menu button says it has a popup (%s: %s)" % (describe(menu_button), states_of(menu_button)))
            do_action(menu_button, "Press")
            menu = self.wait_for(lambda: self.find(self.application(), role={"menu", "popup menu"}), 10)
            if f.check(menu is not None, "the open site menu is a menu"):
                items = [node for node in walk(menu) if role_of(node) == "menu item"]
                f.check(len(items) >= 3 and all(name_of(item) for item in items),
                        "the site menu's entries are named menu items (%s)" % [describe(n) for n in walk(menu)])
                pyatspi.Registry.generateKeyboardEvent(0xff54, None, pyatspi.KEY_SYM)  # Down
                first = self.wait_for(lambda: [i for i in walk(self.find(self.application(), role={"menu", "popup menu"}))
                                               if role_of(i) == "menu item" and "focused" in states_of(i)], 10)
                f.check(bool(first), "Down moves the keyboard into the open menu")
                pyatspi.Registry.generateKeyboardEvent(0xff54, None, pyatspi.KEY_SYM)  # Down
                second = self.wait_for(lambda: [i for i in walk(self.find(self.application(), role={"menu", "popup menu"}))
                                                if role_of(i) == "menu item" and "focused" in states_of(i)
                                                and (not first or name_of(i) != name_of(first[0]))], 10)
                f.check(bool(second), "Down moves on to the next entry")
                pyatspi.Registry.generateKeyboardEvent(0xff1b, None, pyatspi.KEY_SYM)  # Escape
                closed = self.wait_for(lambda: self.find(self.application(), role={"menu", "popup menu"}) is None, 10)
                f.check(closed, "Escape closes the menu")
                back = self.wait_for(lambda: "focused" in states_of(
                    self.find(self.window(), contains="Actions for alpha")), 10)
                f.check(back, "the focus is back on the menu button after Escape")

        # The download dialog, opened through the app bar's Add menu; a download done through it.
        add = self.find(self.window(), name="Add")
        if f.check(add is not None, "the app bar's Add is exposed"):
            do_action(add, "Press")
            entry = self.wait_for(lambda: self.find(self.application(), role="menu item", name="Download from Vantle"), 10)
            if f.check(entry is not None, "Add's menu offers Download from Vantle as a menu item"):
                do_action(entry, "Press")
                dialog = self.check_dialog("Download sites from vantle")
                if dialog is not None:
                    self.check_check_list(dialog, "Sites to download", "beta")
                    download = self.find(dialog, role="push button", name="Download Selected")
                    if f.check(download is not None, "the download dialog's Download Selected is a button"):
                        do_action(download, "Press")
                        row = self.wait_for(lambda: self.find(self.window(), role="list item", contains="beta"), 60)
                        f.check(row is not None, "the download done through AT-SPI brought the site's row")
                    if self.find(self.window(), role="dialog") is not None:
                        self.close_dialog(dialog)

        # The conflict dialog: its row ticked, its Compare pressed, the local version kept.
        conflict = self.wait_for(lambda: self.find(self.window(), role="push button", contains="1 file is in conflict"), 60)
        if f.check(conflict is not None, "the conflict indicator is exposed"):
            do_action(conflict, "Press")
            dialog = self.check_dialog("Sync Conflict: File Versions Differ")
            if dialog is not None:
                self.check_check_list(dialog, "Conflicted files", "index.html")
                rows = self.row_check_boxes(self.find(dialog, name="Conflicted files"))
                compare = self.find(rows[0], name="Compare") if rows else None
                if f.check(compare is not None and "Press" in actions_of(compare),
                           "the conflict row's Compare is a button with Press"):
                    do_action(compare, "Press")
                    back = self.wait_for(lambda: self.find(dialog, name="Back to the list of files"), 30)
                    if f.check(back is not None, "Compare through AT-SPI opens the compare view"):
                        do_action(back, "Press")
                        self.wait_for(lambda: self.row_check_boxes(self.find(dialog, name="Conflicted files")), 10)
                rows = self.row_check_boxes(self.find(dialog, name="Conflicted files"))
                if rows and "checked" not in states_of(rows[0]):
                    do_action(rows[0], "Toggle")
                keep = self.wait_for(lambda: (lambda b: b if b and "enabled" in states_of(b) else None)(
                    self.find(dialog, role="push button", name="Keep Local Version")), 10)
                if f.check(keep is not None, "Keep Local Version is a button, enabled once a row is ticked"):
                    do_action(keep, "Press")
                    row = self.wait_for(lambda: (lambda r: r if r and "conflict" not in name_of(r) else None)(
                        self.find(self.window(), role="list item", contains="gamma")), 60)
                    f.check(row is not None, "keeping the local version through AT-SPI ended the conflict on the row")
                if self.find(self.window(), role="dialog") is not None:
                    self.close_dialog(dialog)

        # The changes dialog, reached as a keyboard user does: the indicator pressed, Tab into its
        # tooltip's link, Return.
        indicator = self.find(self.window(), contains="1 file was changed", role="push button")
        if f.check(indicator is not None, "the row's changes indicator is a button"):
            do_action(indicator, "Press")  # selects the row too, as a click does
            self.wait_for(lambda: self.find(self.application(), role="label", contains="1 file was changed"), 10)
            pyatspi.Registry.generateKeyboardEvent(0xff09, None, pyatspi.KEY_SYM)  # Tab
            time.sleep(0.3)
            pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)  # Return
            dialog = self.wait_for(lambda: self.find(self.window(), role="dialog"), 20)
            if f.check(dialog is not None, "the changes dialog is a dialog"):
                f.check(name_of(dialog) != "" and "modal" in states_of(dialog),
                        "the changes dialog is named and modal (%s)" % describe(dialog))
                self.wait_for(lambda: self.find(dialog, name="Changed files"), 20)
                self.check_names_and_roles(dialog, "the changes dialog")
                self.check_check_list(dialog, "Changed files", "index.html")
                self.close_dialog(dialog)

        # An upload through the bottom bar, and the toast after it heard as an alert.
        upload = self.wait_for(lambda: self.find(self.window(), contains="Upload Changes", role="push button"), 10)
        if f.check(upload is not None, "the bottom bar's Upload Changes is a button"):
            self.events.clear()
            do_action(upload, "Press")
            toast = self.wait_for(lambda: [e for e in self.events if e[0].startswith("object:state-changed:showing")
                                           and e[1] in ("alert", "notification") and e[2]], 60)
            f.check(bool(toast), "the toast after the upload is announced as an alert (heard: %s)" % self.events[-10:])
            row = self.wait_for(lambda: (lambda r: r if r and "changed" not in name_of(r) else None)(
                self.find(self.window(), role="list item", contains="alpha")), 60)
            f.check(row is not None, "the upload done through AT-SPI took the change off the row")

    def check_check_list(self, dialog, list_name, row_text):
        f = self.failures
        listing = self.wait_for(lambda: self.find(dialog, name=list_name), 10)
        if not f.check(listing is not None, "the list %r is exposed" % list_name):
            print("\n".join(dump(self.window())))
            return
        rows = self.wait_for(lambda: self.row_check_boxes(self.find(dialog, name=list_name)), 20)
        if not f.check(bool(rows), "the rows of %r report a check box state" % list_name):
            print("\n".join(dump(listing)))
            return
        row = next((r for r in rows if row_text in name_of(r)), None)
        if not f.check(row is not None, "a row of %r reads %r (%s)" % (list_name, row_text, [describe(r) for r in rows])):
            return
        before = "checked" in states_of(row)
        do_action(row, "Toggle")
        f.check(self.wait_for(lambda: ("checked" in states_of(row)) != before, 5),
                "Toggle on a row of %r ticks or unticks it" % list_name)
        do_action(row, "Toggle")
        f.check(self.wait_for(lambda: ("checked" in states_of(row)) == before, 5),
                "Toggle again gives the row of %r back its state" % list_name)
        select_all = self.find(dialog, name="Select all") or self.find(dialog, name="Select all files")
        if select_all is not None and "Select all" == name_of(select_all):
            do_action(select_all, "Press")
            f.check(self.wait_for(lambda: all("checked" in states_of(r) for r in self.row_check_boxes(
                self.find(dialog, name=list_name))), 5), "Select all ticks every row of %r" % list_name)


def main():
    failures = Failures()
    work = tempfile.mkdtemp(prefix="vantle-at-spi-")
    processes = []
    try:
        environment = dict(os.environ)
        for name, folder in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                             ("XDG_CACHE_HOME", "cache")):
            environment[name] = os.path.join(work, folder)
            os.makedirs(environment[name])
        environment["VANTLE_KEYCHAIN_SERVICE"] = "vantle-at-spi-tests-%d" % os.getpid()
        os.makedirs(os.path.join(work, "server"))
        server = Server(os.path.join(work, "server"))
        processes.append(server)
        env_file = os.path.join(work, "app.env")
        with open(env_file, "w") as file:
            file.write(server.env_text())
        environment["VANTLE_ENV_FILE"] = env_file

        # Signed in, a root folder, two websites downloaded: one with a local change, one in
        # conflict; a third only on the service, for the download dialog.
        token = server.control("POST", "/token")["access_token"]
        run_cli(environment, "login", "--with-token", stdin=token + "\n")
        root = os.path.join(work, "home", "Vantle Sites")
        os.makedirs(root)
        run_cli(environment, "root", root)
        alpha = server.create_site("alpha", {"index.html": b"<h1>Alpha</h1>"})
        gamma = server.create_site("gamma", {"index.html": b"<h1>Gamma</h1>"})
        server.create_site("beta", {"index.html": b"<h1>Beta</h1>"})
        run_cli(environment, "download", "alpha")
        run_cli(environment, "download", "gamma")
        folders = {name: os.path.join(root, name) for name in os.listdir(root)}
        alpha_folder = next(path for name, path in folders.items() if "alpha" in name)
        gamma_folder = next(path for name, path in folders.items() if "gamma" in name)
        with open(os.path.join(alpha_folder, "index.html"), "w") as file:
            file.write("<h1>Alpha, edited</h1>")
        with open(os.path.join(gamma_folder, "index.html"), "w") as file:
            file.write("<h1>Gamma, edited here</h1>")
        server.control("POST", "/sites/%s/files/write" % gamma["pid"],
                       {"path": "index.html", "content": "<h1>Gamma, edited there</h1>"})
        del alpha

        x_server, display = start_x_server()
        processes.append(x_server)
        environment["DISPLAY"] = os.environ["DISPLAY"] = display
        bus = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        processes.append(bus)
        time.sleep(1)
        environment.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                            "QT_ACCESSIBILITY": "1", "NO_AT_BRIDGE": "0"})

        test = AppThroughAtSpi(failures)
        try:
            test.run(environment)
        except Exception:
            failures.check(False, "the walk stopped: " + traceback.format_exc())
        finally:
            app = getattr(test, "app_process", None)
            if app is not None:
                processes.append(app)
    finally:
        for process in reversed(processes):
            try:
                if isinstance(process, Server):
                    process.stop()
                else:
                    process.terminate()
                    process.wait(timeout=20)
            except Exception:
                pass
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (failures.passed, len(failures.failed)))
    return 1 if failures.failed else 0


if __name__ == "__main__":
    sys.exit(main())
