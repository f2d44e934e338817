"""Helpers for driving the real interface: buttons and fields found by their
visible text or label, the terminal widget's rows, the native file dialogs."""
import os
import re
import subprocess
import time

from harness import app_data_folder, env, wait_for
from peers import TEST_PASSWORD, TEST_USER
from webdriver import ELEMENT, WebDriverError

APP = "app://localhost/"
ENTER = "\ue007"
CONTROL = "\ue009"
RELEASE = "\ue000"

# Visible elements only: hidden tabs and pages stay mounted.
VISIBLE_JS = "const visible = el => !!el && el.getClientRects().length > 0 && getComputedStyle(el).visibility !== 'hidden';"

BUTTON_JS = VISIBLE_JS + """
const [label, scope, exact, kinds] = arguments;
const norm = t => (t || '').replace(/\\s+/g, ' ').trim();
const roots = scope ? [...document.querySelectorAll(scope)] : [document];
for (const root of roots.reverse()) {
  const all = [...root.querySelectorAll(kinds || 'button, [role=button], a, [role=menuitem], [role=tab]')].filter(visible);
  const hit = all.find(b => norm(b.textContent) === label || b.getAttribute('aria-label') === label
                            || b.getAttribute('title') === label)
    || (!exact && all.find(b => norm(b.textContent).startsWith(label)));
  if (hit) return hit;
}
return null;
"""

# A form field by its label: a <label for>, a label or legend around or
# before it, aria-label or placeholder. Dialogs are searched newest first.
FIELD_JS = VISIBLE_JS + """
const [label, scope] = arguments;
const norm = t => (t || '').replace(/\\s+/g, ' ').replace(/\\s*\\*$/, '').trim();
const FIELDS = 'input, textarea, select';
const roots = scope ? [...document.querySelectorAll(scope)].reverse() : [document];
for (const root of roots) {
  const fields = [...root.querySelectorAll(FIELDS)];
  let hit = fields.find(f => f.getAttribute('aria-label') === label);
  if (hit) return hit;
  for (const lab of root.querySelectorAll('label, legend, span, p, div, h4, h5')) {
    if (norm(lab.textContent) !== label) continue;
    if (lab.htmlFor) { const f = document.getElementById(lab.htmlFor); if (f) return f; }
    const inner = lab.querySelector(FIELDS);
    if (inner) return inner;
    let up = lab.parentElement;
    for (let depth = 0; up && depth < 3; depth++, up = up.parentElement) {
      const after = [...up.querySelectorAll(FIELDS)].find(
        f => lab.compareDocumentPosition(f) & Node.DOCUMENT_POSITION_FOLLOWING);
      if (after) return after;
    }
  }
  hit = fields.find(f => f.getAttribute('placeholder') === label);
  if (hit) return hit;
}
return null;
"""

SET_VALUE_JS = """
const [el, value] = arguments;
const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype
  : el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
el.dispatchEvent(new Event('input', {bubbles: true}));
el.dispatchEvent(new Event('change', {bubbles: true}));
"""

TERMINAL_ROWS_JS = VISIBLE_JS + """
const term = [...document.querySelectorAll('.xterm')].filter(visible).pop();
if (!term) return null;
return [...term.querySelectorAll('.xterm-rows > div')].map(r => r.textContent.replace(/\\u00a0/g, ' ').replace(/\\s+$/, ''));
"""

BODY_TEXT_JS = VISIBLE_JS + """
const scope = arguments[0];
const roots = scope ? [...document.querySelectorAll(scope)].filter(visible) : [document.body];
return roots.map(r => r.innerText).join('\\n');
"""


def x(*args, timeout=20):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout).stdout


class Ui:
    def __init__(self, session):
        self.s = session

    # --- pages --------------------------------------------------------------

    def open_app(self, path="/"):
        self.s.navigate(APP.rstrip("/") + path)
        wait_for(lambda: self.s.execute("return document.querySelectorAll('nav button').length") >= 4,
                 timeout=20, what="the title bar")

    def go(self, tab_label):
        """A navigation tab of the title bar ("Connections", "Keychain", ...)."""
        self.click(tab_label, "nav")

    def text(self, scope=None):
        return self.s.execute(BODY_TEXT_JS, scope) or ""

    def wait_text(self, text, scope=None, timeout=10.0):
        try:
            return wait_for(lambda: text in self.text(scope), timeout=timeout, what="")
        except AssertionError:
            raise AssertionError(f"timed out waiting for the text {text!r}" + (f" in {scope}" if scope else "")
                                 + f"; it shows: {self.text(scope)[-1500:]!r}") from None

    def wait_no_text(self, text, scope=None, timeout=10.0):
        return wait_for(lambda: text not in self.text(scope), timeout=timeout,
                        what=f"the text {text!r} to go away")

    def dialog_open(self):
        return bool(self.s.execute(VISIBLE_JS + "return [...document.querySelectorAll('[role=dialog]')].some(visible)"))

    # --- buttons and fields ---------------------------------------------------

    def find_button(self, label, scope=None, exact=False, kinds=None):
        found = self.s.execute(BUTTON_JS, label, scope, exact, kinds)
        return found[ELEMENT] if found else None

    def button(self, label, scope=None, timeout=10.0, exact=False, kinds=None):
        return wait_for(lambda: self.find_button(label, scope, exact, kinds), timeout=timeout,
                        what=f"the button {label!r}")

    def click(self, label, scope=None, timeout=10.0, exact=False, kinds=None):
        """Clicks the button once it is enabled: a user waits for a greyed-out
        button, and a click on it before then would be lost."""
        def enabled():
            found = self.find_button(label, scope, exact, kinds)
            if found and not self.s.execute("return arguments[0].disabled === true", {ELEMENT: found}):
                return found
            return None
        self.s.click(wait_for(enabled, timeout=timeout, what=f"the button {label!r} to be enabled"))

    def field(self, label, scope="[role=dialog]", timeout=10.0):
        found = wait_for(lambda: self.s.execute(FIELD_JS, label, scope), timeout=timeout,
                         what=f"the field {label!r}")
        return found[ELEMENT]

    def value(self, element):
        return self.s.execute("return arguments[0].value", {ELEMENT: element})

    def fill(self, label, text, scope="[role=dialog]"):
        """Types into a field as a user would (select all, then type over it)."""
        el = self.field(label, scope)
        self.s.click(el)
        self.s.send_keys(el, CONTROL + "a" + RELEASE + text)
        if self.value(el) != text:
            # Long texts typed key by key can be reshaped by the widget; set them as a paste would.
            self.s.execute(SET_VALUE_JS, {ELEMENT: el}, text)
        wait_for(lambda: self.value(el) == text, what=f"{label!r} to hold the text")
        return el

    def choose(self, label, option_text, scope="[role=dialog]"):
        """Picks the option of a select by its visible text, or by the text before
        its details (the key picker shows "name — kind — fingerprint")."""
        el = self.field(label, scope)
        value = self.s.execute("const t = o => o.textContent.trim();"
                               "return [...arguments[0].options].find(o => t(o) === arguments[1]"
                               " || t(o).startsWith(arguments[1] + ' \u2014 '))?.value",
                               {ELEMENT: el}, option_text)
        assert value is not None, f"no option {option_text!r} in {label!r}"
        self.s.execute(SET_VALUE_JS, {ELEMENT: el}, value)
        wait_for(lambda: self.value(el) == value, what=f"{label!r} to be {option_text!r}")

    def check(self, label, on=True, scope="[role=dialog]"):
        el = self.field(label, scope)
        if bool(self.s.execute("return arguments[0].checked", {ELEMENT: el})) != on:
            self.s.click(el)
        wait_for(lambda: bool(self.s.execute("return arguments[0].checked", {ELEMENT: el})) == on,
                 what=f"{label!r} switched")

    # --- the terminal -------------------------------------------------------

    def terminal_rows(self):
        return self.s.execute(TERMINAL_ROWS_JS) or []

    def record_output(self):
        """Keeps every terminal event the page receives from now on (for failure messages)."""
        self.s.execute("""
          window.__e2eEvents = [];
          for (const name of ['terminal-data', 'ssh-disconnected', 'ssh-connection-error', 'ssh-os-detected'])
            window.__TARNVIK__.listen(name, p => window.__e2eEvents.push([name, p]));""")

    def recorded_output(self):
        return self.s.execute("return window.__e2eEvents || null")

    def widgets(self):
        """Every terminal widget in the page: visible or not, and its non-empty rows."""
        return self.s.execute(VISIBLE_JS + """
          return [...document.querySelectorAll('.xterm')].map(t => [visible(t),
            [...t.querySelectorAll('.xterm-rows > div')].map(r => r.textContent.trim()).filter(r => r)]);""")

    def wait_row(self, text, timeout=20.0):
        """Waits for a row of the visible terminal that reads exactly `text`."""
        return wait_for(lambda: text in [r.strip() for r in self.terminal_rows()], timeout=timeout,
                        what=lambda: f"a terminal row {text!r}; rows now: {self.terminal_rows()!r}; "
                                     f"widgets: {self.widgets()!r}; events the page received: {str(self.recorded_output())[-1500:]}")

    def type_in_terminal(self, text):
        """Key presses into the visible terminal widget, ending with Enter."""
        area = wait_for(lambda: self.s.execute(
            VISIBLE_JS + "const t = [...document.querySelectorAll('.xterm')].filter(visible).pop();"
            "return t ? t.querySelector('.xterm-helper-textarea') : null"), what="the terminal's input")
        self.s.execute("arguments[0].focus()", area)
        self.s.send_keys(area[ELEMENT], text + ENTER)


# The sidebar entry of a connection: the element carrying its name as tooltip,
# inside the entry that also shows its online label.
ENTRY_JS = VISIBLE_JS + """
const name = arguments[0];
for (const el of document.querySelectorAll('[title]')) {
  if (el.getAttribute('title') !== name || !visible(el)) continue;
  let up = el;
  for (let depth = 0; up && depth < 6; depth++, up = up.parentElement) {
    if (/\\b(ONL|OFL)\\b/.test(up.innerText || '')) return [el, up];
  }
}
return null;
"""

ACCEPTED = re.compile(r"Accepted (password|publickey) for " + TEST_USER + r" from 127\.0\.0\.1 port (\d+)")


class TerminalUi(Ui):
    def sidebar_entry(self, name):
        found = wait_for(lambda: self.s.execute(ENTRY_JS, name), what=f"the sidebar entry {name!r}")
        return found[0][ELEMENT], found[1][ELEMENT]

    def entry_text(self, name):
        return self.s.execute("return arguments[0].innerText", {ELEMENT: self.sidebar_entry(name)[1]})

    def entry_icon(self, name):
        return self.s.execute("const img = arguments[0].querySelector('img'); return img ? img.getAttribute('src') : null",
                              {ELEMENT: self.sidebar_entry(name)[1]})

    def new_connection(self, name, port, password=TEST_PASSWORD, test=False, key=None):
        """Fills the connection dialog for a new connection (password login, or the
        keychain entry named `key`); tests it when asked; saves."""
        self.go("Connections")
        if self.find_button("Add Connection", exact=True):  # the empty list's button
            self.click("Add Connection", exact=True)
        else:
            self.click_add()
        self.wait_text("New Connection", "[role=dialog]")
        self.fill("Connection Name", name)
        self.fill("Host", "127.0.0.1")
        self.fill("Port", str(port))
        self.fill("Username", TEST_USER)
        if key is None:
            self.fill("Password", password)
        else:
            self.check("Use SSH Key Authentication")
            self.choose("SSH Key", key)
        if test:
            self.click("Test Connection", "[role=dialog]")
            self.wait_text(f"Connection works \u2014 authenticated as {TEST_USER}@127.0.0.1", "[role=dialog]",
                           timeout=20)
        self.click("Save", "[role=dialog]", exact=True)
        wait_for(lambda: not self.dialog_open(), what="the dialog to close after Save")
        self.sidebar_entry(name)

    def click_add(self):
        # The round add button of the sidebar: the one whose label speaks of adding a connection.
        found = wait_for(lambda: self.s.execute(
            VISIBLE_JS + "return [...document.querySelectorAll('button')].filter(visible).find(b => "
            "/add|new/i.test((b.getAttribute('aria-label') || '') + ' ' + (b.getAttribute('title') || '')) "
            "&& /connection/i.test((b.getAttribute('aria-label') || '') + ' ' + (b.getAttribute('title') || ''))) || null"),
            what="the sidebar's add button")
        self.s.click(found[ELEMENT])

    def open_connection(self, name):
        """Double-click: opens the connection's tab and connects it."""
        self.s.double_click(self.sidebar_entry(name)[0])

    def wait_connected(self, timeout=20):
        try:
            self.button("Disconnect", timeout=timeout, exact=True)
        except AssertionError:
            raise AssertionError(f"not connected; the window shows: {self.text()[-1500:]!r}") from None
        wait_for(lambda: self.terminal_rows(), what="the terminal widget")

    def tab_labels(self):
        return self.s.execute(VISIBLE_JS + """
          return [...document.querySelectorAll('[data-tab-id], [role=tab]')].filter(visible)
            .map(t => t.innerText.trim());""")

    def close_tab(self, label):
        """The close control inside the tab that carries the label."""
        found = wait_for(lambda: self.s.execute(VISIBLE_JS + """
          const label = arguments[0];
          const tabs = [...document.querySelectorAll('[data-tab-id], [role=tab], button')].filter(visible)
            .filter(t => t.innerText.trim() === label);
          for (const tab of tabs) {
            const close = [...tab.querySelectorAll('[aria-label], [title], [role=button]')].find(
              c => /close/i.test((c.getAttribute('aria-label') || '') + (c.getAttribute('title') || '')));
            if (close) return close;
          }
          return null;""", label), what=f"the close control of the tab {label!r}")
        self.s.click(found[ELEMENT])


# --- native file dialogs (GTK, driven through the X server) -----------------

def gtk_window(title, timeout=15.0):
    return wait_for(lambda: x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split(),
                    timeout=timeout, what=f"the {title!r} window")[0]


def gtk_window_gone(title, timeout=15.0):
    wait_for(lambda: not x("xdotool", "search", "--onlyvisible", "--name", f"^{title}$").split(),
             timeout=timeout, what=f"the {title!r} window to close")


def pick_file(title, path, attempts=3):
    """Answers an open dialog with one file: the location bar, the path, Enter.

    On a loaded machine GTK can take the first keys before the location bar
    has the focus; the dialog then stays open, and the whole entry is typed
    again (Ctrl+A first, so it replaces what landed)."""
    dialog = gtk_window(title)
    time.sleep(0.5)
    for attempt in range(1, attempts + 1):
        x("xdotool", "windowfocus", "--sync", dialog)
        x("xdotool", "key", "--window", dialog, "ctrl+l")
        time.sleep(0.4 * attempt)
        x("xdotool", "key", "--window", dialog, "ctrl+a")
        x("xdotool", "type", "--delay", "5", path)
        time.sleep(0.4 * attempt)
        x("xdotool", "key", "Return")
        try:
            gtk_window_gone(title, timeout=6.0 * attempt)
            return
        except AssertionError:
            if attempt == attempts:
                raise


def save_file_as(title, path):
    """Answers a save dialog: the name field takes the whole path."""
    dialog = gtk_window(title)
    time.sleep(0.5)
    x("xdotool", "windowfocus", "--sync", dialog)
    x("xdotool", "key", "ctrl+a")
    x("xdotool", "type", "--delay", "5", path)
    time.sleep(0.3)
    x("xdotool", "key", "Return")
    gtk_window_gone(title)


# --- the app's process and data ------------------------------------------------

def data_file(name):
    return os.path.join(app_data_folder(), "release", name)


def stored_list(session, command):
    """The records a storage command gives the page right now."""
    kind, value = session.invoke(command)
    assert kind == "ok", f"{command}: {value}"
    return value


def key_text_fingerprint(text):
    """The interface's display fingerprint of a key text (a 32-bit text hash, not a key digest)."""
    h = 0
    data = text.encode("utf-16-le")
    for i in range(0, len(data), 2):
        h = (h * 31 + int.from_bytes(data[i:i + 2], "little")) & 0xFFFFFFFF
    if h >= 0x80000000:
        h -= 0x100000000
    digits = format(abs(h), "08x")
    return "SHA256:" + ":".join(digits[i:i + 2] for i in range(0, 8, 2))
