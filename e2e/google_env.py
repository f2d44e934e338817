"""The real window against fake Google and the fake web service.

A test class derived from `GoogleEnvTest` runs its tests in a network and
mount namespace of its own (tests/peers/netns_run.sh, root only) where
accounts.google.com, oauth2.googleapis.com, www.googleapis.com, the web
service's host and its "www." name reach tests/peers/fake_google.py on
127.0.0.1:443, trusted through a throwaway test CA; nothing leaves loopback.

The app, WebKitWebDriver (which talks to the app over TCP on loopback) and
the test must share that namespace, so the class runs twice: outside, its
setUpClass re-executes the class through netns_run.sh (this file is the
runner there) and each test reports what its twin inside did; inside, the
tests drive the window. Xvfb is reached through its socket file in
/tmp/.X11-unix, which every network namespace sees.

Inside, `cls.fake` is the fake's state folder (`configure`, `requests`), and
`cls.installation(name)` starts one installation of the app: its own
XDG data, config and cache folders, its own machine id (so its own device
id), its own WebKitWebDriver and session, and a scripted system browser
(scripted_browser.py) registered as its desktop's http(s) handler, whose
log `browser_log()` reads. Several installations may run at once against the
same fake. Every process is stopped by its pid.

    class SignIn(GoogleEnvTest):
        @classmethod
        def set_up_class_inside(cls):
            cls.one = cls.installation("one")

        def test_x(self):
            kind, start = self.one.s.invoke("start_oauth_flow")
"""
import functools
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

from harness import env
from peers import descendants, free_port, stop_process
from webdriver import Session

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
NETNS_RUN = os.path.join(ROOT, "tests", "peers", "netns_run.sh")
BROWSER = os.path.join(HERE, "scripted_browser.py")
DIR_VAR = "TARNVIK_GOOGLE_ENV_DIR"

CLIENT_ID = "e2e.apps.googleusercontent.com"
CLIENT_SECRET = "e2e-client-secret"
FAKE_USER = {"id": "1234", "email": "john.doe99@example.com", "name": "John Doe",
             "picture": "https://example.com/p.png"}
MACHINE_ID_FILES = ("/etc/machine-id", "/var/lib/dbus/machine-id")


def web_service_host():
    """The web service's host the app was built with (scripts/build-settings.sh)."""
    host = os.environ.get("TARNVIK_WEB_SERVICE_HOST")
    if host is None:
        host = subprocess.run(["sh", "-c", '. "$0" && printf %s "$TARNVIK_WEB_SERVICE_HOST"',
                               os.path.join(ROOT, "scripts", "build-settings.sh")],
                              capture_output=True, text=True, check=True).stdout
    return host


def inside():
    return bool(os.environ.get(DIR_VAR)) and os.environ.get("TARNVIK_IN_NETNS") == "1"


def device_id_for(machine_id):
    """The device id the app derives from a machine id."""
    return hashlib.sha256(f"tarnvik-device-{machine_id}".encode()).hexdigest()[:32]


def _json_lines(path):
    """The complete lines of a log another process appends to."""
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        return []
    # A line still being written has no newline yet.
    return [json.loads(line) for line in text.split("\n")[:-1] if line.strip()]


def _write_json(path, value):
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        json.dump(value, f)
    os.rename(tmp, path)


class FakeGoogle:
    """The fake's state folder: config.json is read anew for every request,
    requests.log gets one line per request."""

    def __init__(self, folder):
        self.dir = folder
        self.ca = os.path.join(folder, "ca.pem")

    def config(self):
        with open(os.path.join(self.dir, "config.json")) as f:
            return json.load(f)

    def configure(self, **members):
        """Sets members of config.json (None removes one)."""
        cfg = self.config()
        for name, value in members.items():
            if value is None:
                cfg.pop(name, None)
            else:
                cfg[name] = value
        _write_json(os.path.join(self.dir, "config.json"), cfg)

    def requests(self, host=None, path=None, since=0):
        """The requests the fake saw from the `since`-th on (see `mark`),
        those of `host` and with a path starting with `path` when given."""
        seen = _json_lines(os.path.join(self.dir, "requests.log"))[since:]
        return [r for r in seen if (host is None or r["host"] == host)
                and (path is None or r["path"].startswith(path))]

    def mark(self):
        return len(_json_lines(os.path.join(self.dir, "requests.log")))


def header_of(request, name):
    """The first header of that name (any case) a fake saw, or None."""
    return next((v for k, v in request["headers"] if k.lower() == name.lower()), None)


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] != "Z"
    except (OSError, IndexError):  # gone, also between the open and the read (ESRCH)
        return False


def _stop_pids(pids, timeout=10):
    """Waits for these pids to end, then kills those left, by pid."""
    deadline = time.monotonic() + timeout
    while any(_alive(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.1)
    for pid in filter(_alive, pids):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Installation:
    """One installation of the app inside the namespace, with its own driver."""

    def __init__(self, fake, name, machine_id=None):
        self.name = name
        self.root = os.path.join(fake.dir, "install-" + name)
        self.data_home = os.path.join(self.root, "data")
        self.config_home = os.path.join(self.root, "config")
        self.cache_home = os.path.join(self.root, "cache")
        for folder in (self.data_home, self.config_home, self.cache_home):
            os.makedirs(folder)
        self.machine_id = machine_id or hashlib.md5(f"{fake.dir}/{name}".encode()).hexdigest()
        # Without a machine id file the app keeps a random id in its data folder.
        self.device_id = device_id_for(self.machine_id) if any(map(os.path.exists, MACHINE_ID_FILES)) else None
        self.browser_log_path = os.path.join(self.root, "browser.log")
        self.app_log_path = os.path.join(self.root, "app.log")  # the app's stderr
        self._register_browser(fake.ca)
        self.wrapper = self._write_wrapper(env("TARNVIK_EXE"))
        self.driver = None
        self.s = None
        self.start()

    @property
    def app_data_folder(self):
        return os.path.join(self.data_home, "com.qorv.tarnvik")

    def _register_browser(self, ca):
        apps = os.path.join(self.data_home, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "tarnvik-scripted-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Scripted browser\nNoDisplay=true\n"
                    f"Exec={sys.executable} {BROWSER} {ca} {self.browser_log_path} %U\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.config_home, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\n"
                    "x-scheme-handler/http=tarnvik-scripted-browser.desktop\n"
                    "x-scheme-handler/https=tarnvik-scripted-browser.desktop\n")

    def _write_wrapper(self, exe):
        """The app in a mount namespace of its own that shows it this
        installation's machine id (the device id derives from it)."""
        id_file = os.path.join(self.root, "machine-id")
        with open(id_file, "w") as f:
            f.write(self.machine_id + "\n")
        mounts = " && ".join(f"{{ [ ! -e {t} ] || mount --bind {id_file} {t}; }}" for t in MACHINE_ID_FILES)
        path = os.path.join(self.root, "tarnvik")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n"
                    f"export XDG_DATA_HOME={self.data_home} XDG_CONFIG_HOME={self.config_home} "
                    f"XDG_CACHE_HOME={self.cache_home}\n"
                    f"export GOOGLE_CLIENT_ID_DESKTOP={CLIENT_ID} GOOGLE_CLIENT_SECRET_DESKTOP={CLIENT_SECRET}\n"
                    "unset DBUS_SESSION_BUS_ADDRESS http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy "
                    "ALL_PROXY\n"
                    f"exec 2>>{self.app_log_path}\n"
                    f"exec unshare --mount --propagation private sh -c '{mounts} && exec \"$0\" \"$@\"' "
                    f"{exe} \"$@\"\n")
        os.chmod(path, 0o755)
        return path

    def start(self):
        """Starts the driver and a session of the app (again, after `stop`)."""
        port = free_port()
        self.driver_log = open(os.path.join(self.root, "driver.log"), "ab")
        self.driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=self.driver_log,
                                       stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while True:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{port}/status", timeout=1).close()
                break
            except OSError:
                if self.driver.poll() is not None or time.monotonic() > deadline:
                    self.stop()
                    raise AssertionError(f"WebKitWebDriver did not start (see {self.root}/driver.log)")
                time.sleep(0.1)
        try:
            self.s = Session(port, self.wrapper, ["--automation"])
            self.s.set_timeouts(script_ms=90000)
        except BaseException:
            self.stop()
            raise

    def stop(self):
        """Ends the session and the driver; the app, its web processes and
        the browsers it started end with them or are killed by pid (a web
        process that outlives its app still writes into the cache folder)."""
        if self.driver is None:
            return
        started = descendants(self.driver.pid)
        if self.s is not None:
            self.s.quit()
            self.s = None
        # The app's processes first: a network process still writing local
        # storage must finish before anything is signalled.
        _stop_pids(started)
        stop_process(self.driver)
        self.driver = None
        self.driver_log.close()

    def restart(self):
        self.stop()
        self.start()

    def browser_mode(self, mode):
        """"consent" (the default), "deny" or "ignore": see scripted_browser.py."""
        _write_json(os.path.join(self.root, "browser.json"), {"mode": mode})

    def browser_log(self):
        """What the scripted browser was asked to open, one entry per URL."""
        return _json_lines(self.browser_log_path)


class GoogleEnvTest(unittest.TestCase):
    """Base of a test class whose tests run inside the fake-Google namespace.

    Put the class's set-up and tear-down in `set_up_class_inside` /
    `tear_down_class_inside` (run inside only); `fake_config` is the fake's
    first config.json. Installations made with `installation` stop by
    themselves after tear_down_class_inside."""

    fake_config = {"client_id": CLIENT_ID}
    time_limit = 900  # seconds for the whole class inside

    def __init_subclass__(cls, **kwargs):
        super().__init_subclass__(**kwargs)
        for name, member in list(vars(cls).items()):
            if name.startswith("test") and callable(member):
                setattr(cls, name, _relayed(member))

    @classmethod
    def set_up_class_inside(cls):
        pass

    @classmethod
    def tear_down_class_inside(cls):
        pass

    @classmethod
    def installation(cls, name, machine_id=None):
        one = Installation(cls.fake, name, machine_id)
        cls._installations.append(one)
        return one

    @classmethod
    def setUpClass(cls):
        if inside():
            cls.fake = FakeGoogle(os.environ[DIR_VAR])
            cls.web_host = web_service_host()
            cls._installations = []
            try:
                cls.set_up_class_inside()
            except BaseException:
                cls._stop_installations()
                raise
        else:
            cls._outcomes = _run_inside(cls)

    @classmethod
    def tearDownClass(cls):
        if inside():
            try:
                cls.tear_down_class_inside()
            finally:
                cls._stop_installations()
        elif cls._outcomes.get("tearDownClass", ("ok",))[0] != "ok":
            raise AssertionError("inside the namespace, tearDownClass:\n" + cls._outcomes["tearDownClass"][1])

    @classmethod
    def _stop_installations(cls):
        for one in reversed(cls._installations):
            one.stop()
        cls._installations = []


def _relayed(method):
    """Outside the namespace a test reports its twin's outcome inside."""
    @functools.wraps(method)
    def run(self):
        if inside():
            return method(self)
        outcomes = type(self)._outcomes
        kind, text = outcomes.get(self._testMethodName) or outcomes.get("setUpClass") or (
            "missing", outcomes.get("__run__", "the test did not run in the namespace"))
        if kind == "skip":
            raise unittest.SkipTest(text)
        if kind != "ok":
            self.fail(f"inside the namespace ({kind}):\n{text}")
    return run


def _skip_reason():
    if os.geteuid() != 0:
        return "needs root (network and mount namespaces)"
    for tool in ("unshare", "ip", "openssl", "WebKitWebDriver"):
        if not shutil.which(tool):
            return f"needs {tool}"
    for name in ("TARNVIK_EXE", "DISPLAY"):
        if not os.environ.get(name):
            return f"{name} is not set (run through scripts/e2e.sh)"
    return None


def _run_inside(cls):
    """Runs the class through netns_run.sh; the outcome of each test by name."""
    reason = _skip_reason()
    if reason:
        raise unittest.SkipTest(reason)
    module = cls.__module__
    if module == "__main__":
        module = os.path.basename(sys.modules[module].__file__).removesuffix(".py")
    folder = tempfile.mkdtemp(prefix="tarnvik-google-e2e-")
    results = os.path.join(folder, "results.json")
    _write_json(os.path.join(folder, "config.json"), cls.fake_config)
    host = web_service_host()
    run_env = dict(os.environ, TARNVIK_WEB_SERVICE_HOST=host)
    run_env[DIR_VAR] = folder
    proc = subprocess.Popen([NETNS_RUN, folder, host, sys.executable, os.path.abspath(__file__), module,
                             cls.__qualname__, results], env=run_env, cwd=HERE)
    try:
        status = proc.wait(timeout=cls.time_limit)
    except subprocess.TimeoutExpired:
        stop_process(proc, signal.SIGKILL)  # and all it started, by pid
        status = f"killed after {cls.time_limit} s"
    try:
        with open(results) as f:
            outcomes = {name: tuple(v) for name, v in json.load(f).items()}
    except (FileNotFoundError, ValueError):
        outcomes = {}
    keep = status != 0 and os.environ.get("TARNVIK_E2E_KEEP")
    outcomes.setdefault("__run__", f"the namespace run ended ({status}) before this test ran; " + (
        f"its folder (fake.err, install-*/app.log, driver.log) is kept: {folder}" if keep
        else "TARNVIK_E2E_KEEP=1 keeps its folder"))
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
    return outcomes


class _Recorder(unittest.TextTestResult):
    """Each test's outcome by method name, for the run outside."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.outcomes = {}

    def _key(self, test):
        name = getattr(test, "_testMethodName", None)
        # A failed setUpClass reaches here as an error holder.
        if name:
            return name
        return next((hook for hook in ("setUpClass", "tearDownClass") if hook in str(test)), str(test))

    def addSuccess(self, test):
        super().addSuccess(test)
        self.outcomes.setdefault(self._key(test), ("ok", ""))

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self.outcomes[self._key(test)] = ("fail", self._exc_info_to_string(err, test))

    def addError(self, test, err):
        super().addError(test, err)
        self.outcomes[self._key(test)] = ("error", self._exc_info_to_string(err, test))

    def addSkip(self, test, reason):
        super().addSkip(test, reason)
        self.outcomes[self._key(test)] = ("skip", reason)


def _main(module, qualname, results):
    sys.path.insert(0, HERE)
    suite = unittest.defaultTestLoader.loadTestsFromName(f"{module}.{qualname}")
    result = unittest.TextTestRunner(resultclass=_Recorder, verbosity=2).run(suite)
    _write_json(results, result.outcomes)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(_main(*sys.argv[1:4]))
